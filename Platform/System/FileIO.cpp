#include "Platform/System/FileIO.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdlib.h>
#include <unistd.h>
#include <vector>

namespace quorvel::platform {

FileIOError::FileIOError(std::string_view action, std::string_view path, int number)
    : FileIOError(action, path, number, std::strerror(number)) {}

FileIOError::FileIOError(std::string_view action, std::string_view path, int number, std::string reason)
    : Error(std::string(action) + " " + std::string(path) + ": " + reason)
    , action_(action)
    , path_(path)
    , number_(number)
    , reason_(std::move(reason)) {}

FileIOError FileIOError::notRegularFile(std::string_view path, mode_t mode) {
    const char* kind = S_ISFIFO(mode)   ? "Is a FIFO, not a regular file"
                       : S_ISSOCK(mode) ? "Is a socket, not a regular file"
                       : S_ISCHR(mode)  ? "Is a character device, not a regular file"
                       : S_ISBLK(mode)  ? "Is a block device, not a regular file"
                                        : "Is not a regular file";
    return FileIOError("cannot read", path, 0, kind);
}

namespace FileIO {
namespace {

/// Reads from `fd` to its end, or, given a `limit`, nothing once more than `limit` bytes are there; closes
/// `fd` whatever happens. Only a regular file is read: a folder fails with EISDIR as reading it would,
/// anything else before a byte is read.
std::optional<std::string> readOpened(int fd, const std::string& path, struct stat* status,
                                      std::optional<std::size_t> limit) {
    struct stat own {};
    struct stat& info = status != nullptr ? *status : own;
    auto fail = [&](FileIOError error) {
        ::close(fd);
        throw error;
    };
    if (::fstat(fd, &info) != 0) {
        fail(FileIOError("cannot inspect", path, errno));
    }
    if (S_ISDIR(info.st_mode)) {
        fail(FileIOError("cannot read", path, EISDIR));
    }
    if (!S_ISREG(info.st_mode)) {
        fail(FileIOError::notRegularFile(path, info.st_mode));
    }
    if (limit && static_cast<std::uintmax_t>(info.st_size) > *limit) {
        ::close(fd);
        return std::nullopt;
    }
    // Opened without waiting; a regular file's reads block as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        fail(FileIOError("cannot read", path, errno));
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        std::size_t wanted = sizeof buffer;
        if (limit) {
            // One byte past the limit tells a file that holds more.
            wanted = std::min(wanted, *limit + 1 - text.size());
        }
        const ssize_t n = ::read(fd, buffer, wanted);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(FileIOError("cannot read", path, errno));
        }
        text.append(buffer, static_cast<std::size_t>(n));
        if (limit && text.size() > *limit) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return text;
}

/// Opens `path` for reading without waiting for a FIFO's writer or taking a terminal as the controlling one.
int openForReading(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int number = errno;
        // A socket cannot be opened at all: say what it is rather than "No such device or address".
        struct stat info {};
        if (number == ENXIO && ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            throw FileIOError::notRegularFile(path, info.st_mode);
        }
        throw FileIOError("cannot open", path, number);
    }
    return fd;
}

/// Flushes the folder holding `path`, so that a rename in it is on disk. Failures are ignored.
void flushFolderOf(const std::string& path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty()) {
        folder = ".";
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

std::string readWhole(const std::string& path) {
    return *readOpened(openForReading(path), path, nullptr, std::nullopt);
}

std::string readWhole(const std::string& path, struct stat& status) {
    return *readOpened(openForReading(path), path, &status, std::nullopt);
}

std::optional<std::string> readAtMost(const std::string& path, std::size_t limit, struct stat& status) {
    return readOpened(openForReading(path), path, &status, limit);
}

void replaceWhole(const std::string& path, std::string_view text, const ReplaceOptions& options) {
    std::string aside;
    int fd = -1;
    if (options.fixedAside) {
        aside = path + options.aside;
        ::unlink(aside.c_str());
        fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            throw FileIOError("cannot create", aside, errno);
        }
    } else {
        // A fresh file of a name no one could plant anything at beforehand (mkostemp creates it exclusively).
        const std::string pattern = path + options.aside + "XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            throw FileIOError("cannot create", pattern, errno);
        }
        aside = name.data();
    }
    auto fail = [&](const char* action, const std::string& target, int number) {
        ::close(fd);
        ::unlink(aside.c_str());
        throw FileIOError(action, target, number);
    };
    // The umask may have narrowed the new file's mode.
    if (options.setMode(fd, options.mode) != 0) {
        fail("cannot set the mode of", aside, errno);
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot write", aside, errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (options.durability == Durability::flushed && ::fsync(fd) != 0) {
        fail("cannot flush", aside, errno);
    }
    if (::close(fd) != 0) {
        const int number = errno;
        ::unlink(aside.c_str());
        throw FileIOError("cannot write", aside, number);
    }
    if (::rename(aside.c_str(), path.c_str()) != 0) {
        const int number = errno;
        ::unlink(aside.c_str());
        throw FileIOError("cannot replace", path, number);
    }
    if (options.durability == Durability::flushed) {
        flushFolderOf(path);
    }
}

void makePrivateFolders(const std::string& folder) {
    std::filesystem::path built;
    for (const std::filesystem::path& part : std::filesystem::path(folder)) {
        built /= part;
        if (part.empty() || part == "/") {
            continue;
        }
        struct stat info {};
        if (::stat(built.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            continue;
        }
        if (::mkdir(built.c_str(), 0700) != 0) {
            const int number = errno;
            if (number == EEXIST && ::stat(built.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
                continue;
            }
            throw FileIOError("cannot create", built.string(), number == EEXIST ? ENOTDIR : number);
        }
        // The umask may have narrowed the new folder's mode.
        if (::chmod(built.c_str(), 0700) != 0) {
            throw FileIOError("cannot set the mode of", built.string(), errno);
        }
    }
}

} // namespace FileIO
} // namespace quorvel::platform
