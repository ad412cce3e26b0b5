#include "Platform/Process/ProcessRunner.h"

#include "Platform/Process/ProcessLaunchError.h"
#include "Platform/Process/SpawnDefaults.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <set>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace quorvel::platform {

namespace {

using Clock = std::chrono::steady_clock;

/// Without a process descriptor to poll, the child's exit is checked this often.
constexpr std::chrono::milliseconds exitCheckInterval{10};

/// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Descriptor read;
    Descriptor write;
};

Pipe makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw ProcessLaunchError(errno);
    }
    return Pipe{Descriptor(fds[0]), Descriptor(fds[1])};
}

void setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

/// Starts the child in its own process group with its three standard streams on the given descriptors.
pid_t spawn(const ProcessRequest& request, int input, int output, int error) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error, STDERR_FILENO);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    const sigset_t defaulted = childDefaultedSignals();
    posix_spawnattr_setsigdefault(&attributes, &defaulted);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(request.executable.c_str()));
    for (const std::string& argument : request.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (request.environment) {
        for (const std::string& entry : *request.environment) {
            envp.push_back(const_cast<char*>(entry.c_str()));
        }
        envp.push_back(nullptr);
    }

    pid_t pid = -1;
    const int failure = ::posix_spawn(&pid, request.executable.c_str(), &actions, &attributes, argv.data(),
                                      request.environment ? envp.data() : environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) {
        throw ProcessLaunchError(failure);
    }
    return pid;
}

/// Writes to a pipe without letting a reader that went away raise SIGPIPE in this process.
ssize_t writeQuietly(int fd, const char* data, std::size_t size) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t written = ::write(fd, data, size);
    const int writeError = errno;
    if (written < 0 && writeError == EPIPE && !sigismember(&previous, SIGPIPE)) {
        const timespec immediately{0, 0};
        ::sigtimedwait(&pipeSignal, nullptr, &immediately);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = writeError;
    return written;
}

/// Reads what is there, keeping at most `limit` bytes in all; false once the pipe has reached its end (or
/// failed).
bool drain(int fd, std::string& into, std::size_t limit) {
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            const std::size_t room = limit > into.size() ? limit - into.size() : 0;
            into.append(buffer, std::min(static_cast<std::size_t>(count), room));
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        return false;
    }
}

int openProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    return fd >= 0 ? static_cast<int>(fd) : -1;
#else
    (void)pid;
    return -1;
#endif
}

class Supervision;

/// The children supervised now, so that `ProcessRunner::endAll` can end them.
struct Supervised {
    std::mutex lock;
    std::set<Supervision*> running;

    static Supervised& shared() {
        static Supervised supervised;
        return supervised;
    }
};

/// The life of one launched child: feeding its input, reading its output, noticing its exit, and stopping it
/// when its time runs out or it is asked to end.
class Supervision {
public:
    Supervision(const ProcessRequest& request, pid_t pid, Descriptor input, Descriptor output,
                Descriptor error)
        : request_(request)
        , pid_(pid)
        , input_(std::move(input))
        , output_(std::move(output))
        , error_(std::move(error))
        , processFD_(openProcessDescriptor(pid))
        , wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        Supervised& supervised = Supervised::shared();
        std::lock_guard guard(supervised.lock);
        supervised.running.insert(this);
        if (input_.isOpen()) {
            setNonBlocking(input_.get());
        }
        if (output_.isOpen()) {
            setNonBlocking(output_.get());
        }
        if (error_.isOpen()) {
            setNonBlocking(error_.get());
        }
    }

    ~Supervision() {
        Supervised& supervised = Supervised::shared();
        std::lock_guard guard(supervised.lock);
        supervised.running.erase(this);
    }
    Supervision(const Supervision&) = delete;
    Supervision& operator=(const Supervision&) = delete;

    /// Asks the child to end now, SIGKILL following `grace` after SIGTERM. Any thread; the registry's lock
    /// held.
    void end(std::chrono::milliseconds grace) {
        endGrace_.store(grace.count());
        endAsked_.store(true);
        if (wake_.isOpen()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
        }
    }

    ProcessResult run(Clock::time_point start) {
        const Clock::time_point timeUp = start + request_.timeout;
        Clock::time_point phaseEnd = timeUp;
        std::chrono::milliseconds grace = request_.killGrace;
        enum class Phase { running, terminating, killed } phase = Phase::running;
        for (;;) {
            if (!output_.isOpen() && !error_.isOpen() && reaped_) {
                break;
            }
            Clock::time_point now = Clock::now();
            if (endAsked_.load() && phase == Phase::running) {
                grace = std::min(grace, std::chrono::milliseconds(endGrace_.load()));
                phaseEnd = now;
            }
            if (now >= phaseEnd) {
                if (phase == Phase::running) {
                    result_.stopped = true;
                    ::kill(-pid_, SIGTERM);
                    phase = Phase::terminating;
                    phaseEnd = now + grace;
                } else if (phase == Phase::terminating) {
                    ::kill(-pid_, SIGKILL);
                    phase = Phase::killed;
                    phaseEnd = now + grace;
                } else {
                    break; // output held open by a process outside the group: abandon it
                }
                continue;
            }
            waitForEvents(phaseEnd - now);
        }
        output_.reset();
        error_.reset();
        input_.reset();
        if (!reaped_) {
            // Only reached after SIGKILL went to the group, so the child is gone or going.
            reap(0);
        }
        result_.elapsed = Clock::now() - start;
        return std::move(result_);
    }

private:
    void waitForEvents(Clock::duration left) {
        pollfd fds[5];
        nfds_t count = 0;
        auto watch = [&](int fd, short events) {
            fds[count] = pollfd{fd, events, 0};
            ++count;
        };
        if (output_.isOpen()) {
            watch(output_.get(), POLLIN);
        }
        if (error_.isOpen()) {
            watch(error_.get(), POLLIN);
        }
        if (input_.isOpen()) {
            watch(input_.get(), POLLOUT);
        }
        const bool exitWatched = !reaped_ && processFD_.isOpen();
        if (exitWatched) {
            watch(processFD_.get(), POLLIN);
        }
        if (wake_.isOpen()) {
            watch(wake_.get(), POLLIN);
        }
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(left);
        if (!reaped_ && !exitWatched) {
            wait = std::min(wait, exitCheckInterval);
        }
        const int ready = ::poll(fds, count, static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
        if (ready < 0 && errno != EINTR) {
            const int pollError = errno;
            ::kill(-pid_, SIGKILL);
            if (!reaped_) {
                reap(0);
            }
            throw ProcessLaunchError(pollError);
        }
        for (nfds_t i = 0; ready > 0 && i < count; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            if (fds[i].fd == output_.get()) {
                if (!drain(output_.get(), result_.standardOutput, request_.captureLimit)) {
                    output_.reset();
                }
            } else if (fds[i].fd == error_.get()) {
                if (!drain(error_.get(), result_.standardError, request_.captureLimit)) {
                    error_.reset();
                }
            } else if (fds[i].fd == input_.get()) {
                feedInput();
            } else if (fds[i].fd == wake_.get()) {
                std::uint64_t asked = 0;
                [[maybe_unused]] const ssize_t read = ::read(wake_.get(), &asked, sizeof asked);
            }
        }
        if (!reaped_) {
            reap(WNOHANG);
        }
    }

    void feedInput() {
        const std::string& data = *request_.standardInput;
        while (inputOffset_ < data.size()) {
            const ssize_t written =
                writeQuietly(input_.get(), data.data() + inputOffset_, data.size() - inputOffset_);
            if (written > 0) {
                inputOffset_ += static_cast<std::size_t>(written);
                continue;
            }
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            }
            break; // the child stopped reading
        }
        input_.reset();
    }

    void reap(int options) {
        int status = 0;
        pid_t done;
        do {
            done = ::waitpid(pid_, &status, options);
        } while (done < 0 && errno == EINTR);
        if (done != pid_) {
            return;
        }
        reaped_ = true;
        processFD_.reset();
        if (WIFEXITED(status)) {
            result_.exited = true;
            result_.exitStatus = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result_.signal = WTERMSIG(status);
        }
    }

    const ProcessRequest& request_;
    const pid_t pid_;
    Descriptor input_;
    Descriptor output_;
    Descriptor error_;
    Descriptor processFD_;
    /// Readable once `end` asked the child to end.
    Descriptor wake_;
    std::atomic<bool> endAsked_{false};
    std::atomic<std::chrono::milliseconds::rep> endGrace_{0};
    std::size_t inputOffset_ = 0;
    bool reaped_ = false;
    ProcessResult result_;
};

/// A pipe whose write end is /dev/null and whose read end is closed: a stream nobody reads.
Pipe nullSink() {
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        throw ProcessLaunchError(errno);
    }
    return Pipe{Descriptor(), Descriptor(fd)};
}

} // namespace

ProcessResult ProcessRunner::run(const ProcessRequest& request) {
    Pipe input = makePipe();
    Pipe output = request.discardStandardOutput ? nullSink() : makePipe();
    Pipe error = request.discardStandardError ? nullSink() : makePipe();
    const pid_t pid = spawn(request, input.read.get(), output.write.get(), error.write.get());
    const Clock::time_point start = Clock::now();
    input.read.reset();
    output.write.reset();
    error.write.reset();
    if (!request.standardInput || request.standardInput->empty()) {
        input.write.reset();
    }
    Supervision supervision(request, pid, std::move(input.write), std::move(output.read),
                            std::move(error.read));
    return supervision.run(start);
}

std::size_t ProcessRunner::endAll(std::chrono::milliseconds grace) {
    Supervised& supervised = Supervised::shared();
    std::lock_guard guard(supervised.lock);
    for (Supervision* running : supervised.running) {
        running->end(grace);
    }
    return supervised.running.size();
}

} // namespace quorvel::platform
