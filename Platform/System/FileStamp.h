#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace quorvel::platform {

/// What identifies one version of a file on disk: its inode, size and times.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;

    static FileStamp of(const struct stat& info);
    /// The stamp of the file at `path` (links followed); one that does not exist when there is no file there.
    /// Throws `FileIOError` ("cannot inspect") on any other failure.
    static FileStamp at(const std::string& path);
    /// The same, giving a stamp that does not exist whenever the file cannot be inspected.
    static FileStamp at(const std::string& path, std::nothrow_t);

    bool operator==(const FileStamp&) const = default;
};

/// A file's whole text with the stamp of the version read.
struct StampedText {
    FileStamp stamp;
    std::string text;
    /// False for a file larger than the read's limit: `text` is then empty.
    bool whole = true;
};

/// Reads the regular file at `path` (`FileIO::readAtMost`: no more than `limit` + 1 bytes); nothing when it
/// does not exist. A file larger than `limit` gives its stamp alone, not `whole`. Throws `FileIOError` on any
/// other failure.
std::optional<StampedText> readStamped(const std::string& path, std::size_t limit);

} // namespace quorvel::platform
