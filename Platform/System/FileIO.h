// Whole-file reads and replacements, private folders, and the error of a file operation.
#pragma once

#include "QuorvelCore/Support/Error.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace quorvel::platform {

/// A file operation that failed. `what()` is "<action> <path>: <reason>", the reason being the system's text
/// for the errno (e.g. "cannot open /tmp/x: No such file or directory") or, for a file that is not a regular
/// file, what it is instead (e.g. "cannot read /tmp/x: Is a FIFO, not a regular file").
class FileIOError : public Error {
public:
    FileIOError(std::string_view action, std::string_view path, int number);

    /// "cannot read" `path`: it is a FIFO, socket or device (`mode` from its status), not a regular file.
    static FileIOError notRegularFile(std::string_view path, mode_t mode);

    /// What was being done, e.g. "cannot open".
    const std::string& action() const { return action_; }
    /// The file the action was on (for a replacement, the aside file or the replaced file).
    const std::string& path() const { return path_; }
    /// The errno of the failure; 0 when the system reported none (a file that is not a regular file).
    int number() const { return number_; }
    /// The text after the path: the system's text for `number()`, or what the file is instead.
    const std::string& reason() const { return reason_; }

private:
    FileIOError(std::string_view action, std::string_view path, int number, std::string reason);

    std::string action_;
    std::string path_;
    int number_;
    std::string reason_;
};

namespace FileIO {

/// How far `replaceWhole` goes to make the new contents survive a crash.
enum class Durability {
    /// The kernel writes the data back when it will.
    none,
    /// The new file is flushed before it is renamed into place, and its folder after.
    flushed,
};

/// The whole contents of the regular file at `path` (symbolic links followed), reads retried when
/// interrupted. The file is opened without waiting (a FIFO with no writer does not block) and its status
/// checked before anything is read. Throws `FileIOError`: "cannot open", "cannot inspect" or "cannot read"
/// (a folder at `path` fails to read with EISDIR; a FIFO, socket or device is `notRegularFile`).
std::string readWhole(const std::string& path);

/// The same, also giving the status of the file that was opened, taken before reading.
std::string readWhole(const std::string& path, struct stat& status);

/// The same, for a file that may be of any size: its contents when it holds at most `limit` bytes, nothing
/// when it holds more. A file whose status says so is not read at all, and no more than `limit` + 1 bytes are
/// ever read (a file may grow, or hold more than its status says). Throws as `readWhole` does.
std::optional<std::string> readAtMost(const std::string& path, std::size_t limit, struct stat& status);

/// Sets a descriptor's permission bits (`::fchmod` unless a test says otherwise).
using ModeSetter = std::function<int(int fd, mode_t mode)>;

/// How `replaceWhole` makes the new file.
struct ReplaceOptions {
    Durability durability = Durability::none;
    /// The new file's permission bits, set again past the umask.
    mode_t mode = 0600;
    /// The new file is `path` + `aside` + six random characters, made afresh; with `fixedAside`, exactly
    /// `path` + `aside`, whatever lies there removed first (for a file whose writers take turns).
    std::string aside = ".new-";
    bool fixedAside = false;
    ModeSetter setMode = ::fchmod;
};

/// Replaces the file at `path` whole: writes `text` to a new file beside it, made afresh (O_EXCL, never
/// through an existing file or link of that name), with `options.mode`; closes it and renames it over
/// `path`. On failure that file is removed and `FileIOError` is thrown: "cannot create" (naming the new
/// file, or the pattern `path` + `aside` + "XXXXXX"), "cannot set the mode of", "cannot write" or "cannot
/// flush" the new file, or "cannot replace" `path`. A failure to flush the folder after the rename is
/// ignored: the file is in place.
void replaceWhole(const std::string& path, std::string_view text, const ReplaceOptions& options = {});

/// Makes `folder` and its missing parents, each new one with mode 0700 whatever the umask; a folder that
/// exists keeps its mode, and one made by someone else meanwhile counts as existing. Throws `FileIOError`
/// naming the folder of the step that failed: "cannot create" (ENOTDIR when something other than a folder
/// is in the way) or "cannot set the mode of".
void makePrivateFolders(const std::string& folder);

} // namespace FileIO

} // namespace quorvel::platform
