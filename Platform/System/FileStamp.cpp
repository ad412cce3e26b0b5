#include "Platform/System/FileStamp.h"

#include "Platform/System/FileIO.h"

#include <cerrno>
#include <utility>

namespace quorvel::platform {

FileStamp FileStamp::of(const struct stat& info) {
    return FileStamp{true,
                     info.st_dev,
                     info.st_ino,
                     info.st_size,
                     info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec,
                     info.st_ctim.tv_sec * 1'000'000'000LL + info.st_ctim.tv_nsec};
}

FileStamp FileStamp::at(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return FileStamp{};
        }
        throw FileIOError("cannot inspect", path, errno);
    }
    return of(info);
}

FileStamp FileStamp::at(const std::string& path, std::nothrow_t) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? of(info) : FileStamp{};
}

std::optional<StampedText> readStamped(const std::string& path, std::size_t limit) {
    StampedText stamped;
    struct stat info {};
    try {
        std::optional<std::string> text = FileIO::readAtMost(path, limit, info);
        stamped.whole = text.has_value();
        if (text) {
            stamped.text = std::move(*text);
        }
    } catch (const FileIOError& error) {
        // Only opening can fail with these.
        if (error.number() == ENOENT || error.number() == ENOTDIR) {
            return std::nullopt;
        }
        throw;
    }
    stamped.stamp = FileStamp::of(info);
    return stamped;
}

} // namespace quorvel::platform
