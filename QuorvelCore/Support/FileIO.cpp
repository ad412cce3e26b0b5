#include "QuorvelCore/Support/FileIO.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace quorvel {

FileIOError::FileIOError(std::string_view action, std::string_view path, int number)
    : Error(std::string(action) + " " + std::string(path) + ": " + std::strerror(number))
    , action_(action)
    , path_(path)
    , number_(number) {}

namespace FileIO {
namespace {

/// Reads from `fd` to its end; closes `fd` whatever happens.
std::string readOpened(int fd, const std::string& path, struct stat* status) {
    if (status != nullptr && ::fstat(fd, status) != 0) {
        const int number = errno;
        ::close(fd);
        throw FileIOError("cannot inspect", path, number);
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int number = errno;
            ::close(fd);
            throw FileIOError("cannot read", path, number);
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

int openForReading(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw FileIOError("cannot open", path, errno);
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
    return readOpened(openForReading(path), path, nullptr);
}

std::string readWhole(const std::string& path, struct stat& status) {
    return readOpened(openForReading(path), path, &status);
}

void replaceWhole(const std::string& path, std::string_view text, Durability durability) {
    const std::string aside = path + ".new";
    const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        throw FileIOError("cannot create", aside, errno);
    }
    auto fail = [&](const char* action, const std::string& target, int number) {
        ::close(fd);
        ::unlink(aside.c_str());
        throw FileIOError(action, target, number);
    };
    // A file left at the aside path keeps its mode through O_CREAT; the umask may narrow a new one further.
    if (::fchmod(fd, 0600) != 0) {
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
    if (durability == Durability::flushed && ::fsync(fd) != 0) {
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
    if (durability == Durability::flushed) {
        flushFolderOf(path);
    }
}

} // namespace FileIO
} // namespace quorvel
