#include "Platform/System/LockFile.h"

#include "Platform/System/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quorvel::platform::LockFile {

bool emptyIfUnheld(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) {
        return errno == ENOENT;
    }
    // Held while emptied, so a copy that starts meanwhile writes its id after this.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    return ::ftruncate(fd.get(), 0) == 0;
}

} // namespace quorvel::platform::LockFile
