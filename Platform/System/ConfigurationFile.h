#pragma once

#include "Platform/System/FileIO.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace quorvel::platform {

/// Reading and writing another program's configuration file (an assistant's) without losing what is in it.
namespace ConfigurationFile {

/// The action of the `FileIOError` thrown when a file that must be private cannot be made so.
inline constexpr std::string_view cannotMakePrivate = "cannot make private";

/// Who may read the file after a write.
enum class Privacy {
    /// The mode the file had; 0600 for a new file.
    keepMode,
    /// 0600, whatever the file had: it holds a secret.
    ownerOnly,
};

using ModeSetter = FileIO::ModeSetter;

/// The whole text of the file at `path`, links followed; nothing only when there is no such file (ENOENT).
/// Any other failure (no permission, a folder, a FIFO) throws `FileIOError`.
std::optional<std::string> readIfPresent(const std::string& path);

/// Replaces the file at `path` with `text`. A symbolic link is followed (link by link) and its target
/// written, so the link stays; missing folders above the target are made. The text goes to a new file beside
/// the target, made with O_CREAT | O_EXCL and the mode `privacy` asks for, set again after creation past the
/// umask; it is written, flushed, and renamed over the target, and the folder is flushed. On any failure the
/// new file is removed and `FileIOError` is thrown; the target is untouched. With `ownerOnly`, a mode that
/// cannot be set to exactly 0600 fails with the action `cannotMakePrivate`.
void replace(const std::string& path, std::string_view text, Privacy privacy,
             const ModeSetter& setMode = ::fchmod);

} // namespace ConfigurationFile

} // namespace quorvel::platform
