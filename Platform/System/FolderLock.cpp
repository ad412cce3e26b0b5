#include "Platform/System/FolderLock.h"

#include "Platform/System/FileIO.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quorvel::platform {

FolderLock::FolderLock(const std::filesystem::path& folder)
    : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) {
        throw FileIOError("cannot open", folder.string(), errno);
    }
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int number = errno;
            ::close(fd_);
            throw FileIOError("cannot lock", folder.string(), number);
        }
    }
}

FolderLock::~FolderLock() {
    ::close(fd_);
}

} // namespace quorvel::platform
