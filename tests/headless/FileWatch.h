#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace quorvel::headless::FileWatch {

/// Waits until `ready` holds for the contents of the file at `path` (the empty text while there is no file),
/// looking again whenever an entry of its folder is created, written, moved or removed (inotify; no polling
/// by time). False after `limit`.
bool waitForContents(const std::string& path, const std::function<bool(const std::string&)>& ready,
                     std::chrono::seconds limit = std::chrono::seconds(20));

/// The whole file, or the empty text when it cannot be read.
std::string read(const std::string& path);

} // namespace quorvel::headless::FileWatch
