#pragma once

#include <string>

namespace quorvel::platform {

/// A file that the one running copy holds locked (flock) with its process id in it, such as the socket's
/// "<socket>.lock".
namespace LockFile {

/// Empties the file when nobody holds its lock, so that the id it named is never taken for a running copy's
/// once the system gives that id to another program. Leaves it alone, and says false, when another holder
/// has it (a copy that started since) or it cannot be opened; true when there is no such file.
bool emptyIfUnheld(const std::string& path);

} // namespace LockFile

} // namespace quorvel::platform
