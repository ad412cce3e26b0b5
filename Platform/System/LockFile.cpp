// The file the one running copy holds locked with its process id in it.
#include "Platform/System/LockFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::platform::LockFile {

namespace {

/// The process id at the start of the file, up to a newline; nothing when it names none.
std::optional<pid_t> recordedOwner(int fd) {
    char text[32] = {};
    const ssize_t length = ::pread(fd, text, sizeof text - 1, 0);
    if (length <= 0) {
        return std::nullopt;
    }
    pid_t pid = 0;
    for (ssize_t i = 0; i < length && text[i] != '\n'; ++i) {
        if (text[i] < '0' || text[i] > '9' || pid > 99999999) {
            return std::nullopt;
        }
        pid = pid * 10 + (text[i] - '0');
    }
    return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

} // namespace

std::string pathFor(const std::string& socketPath) {
    return socketPath + ".lock";
}

Taking take(const std::string& path) {
    Taking taking;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR));
    if (!fd) {
        taking.call = "open";
        taking.error = errno;
        return taking;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            taking.outcome = Taking::Outcome::heldElsewhere;
            taking.owner = recordedOwner(fd.get());
        } else {
            taking.call = "flock";
            taking.error = errno;
        }
        return taking;
    }
    // The holder's process id, so that a second copy can say which process owns the lock.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd.get(), 0) != 0 || ::pwrite(fd.get(), pid.data(), pid.size(), 0) < 0) {
        taking.error = errno;
    }
    taking.outcome = Taking::Outcome::taken;
    taking.held = std::move(fd);
    return taking;
}

void emptyAndUnlock(UniqueFd& held) {
    if (!held) {
        return;
    }
    // Emptied while still held: a copy that starts meanwhile writes its id only after this. A file that
    // cannot be emptied keeps the id, as after a kill.
    [[maybe_unused]] const int emptied = ::ftruncate(held.get(), 0);
    held.reset();
}

} // namespace quorvel::platform::LockFile
