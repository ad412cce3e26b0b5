#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace quorvel::headless {

/// A running program started with exactly the given environment (nothing inherited), standard input on
/// /dev/null, and its output and error read by a thread of the test so the program never blocks on a full
/// pipe. The destructor kills it when it is still running.
class ApplicationProcess {
public:
    using Environment = std::map<std::string, std::string>;

    /// The program starts with default signal handling and nothing blocked but `blocked`: a signal sent at
    /// once waits until the program unblocks it.
    ApplicationProcess(const std::string& executable, const Environment& environment,
                       const std::vector<int>& blocked = {});
    /// The same, with `arguments` after the program's name.
    ApplicationProcess(const std::string& executable, const std::vector<std::string>& arguments,
                       const Environment& environment, const std::vector<int>& blocked = {});
    ~ApplicationProcess();
    ApplicationProcess(const ApplicationProcess&) = delete;
    ApplicationProcess& operator=(const ApplicationProcess&) = delete;

    pid_t pid() const { return pid_; }

    /// Waits until standard error contains `text`; false after `limit` or once the program's streams ended
    /// without it.
    bool waitForError(std::string_view text, std::chrono::seconds limit = std::chrono::seconds(20));
    /// The same, until standard error contains `text` at least `times` times.
    bool waitForError(std::string_view text, std::size_t times,
                      std::chrono::seconds limit = std::chrono::seconds(20));
    /// Waits for the exit: its status, 128 + the signal number when a signal ended it, nothing after `limit`.
    std::optional<int> waitForExit(std::chrono::seconds limit = std::chrono::seconds(20));
    /// Sends `signalNumber` to the program.
    void signal(int signalNumber);

    std::string error() const;
    std::string output() const;

private:
    void readStreams();
    bool waitUntil(const std::function<bool()>& ready, std::chrono::seconds limit);

    pid_t pid_ = -1;
    int outputPipe_ = -1;
    int errorPipe_ = -1;
    int wake_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    std::string error_;
    bool streamsEnded_ = false;
    std::optional<int> status_;
    std::thread reader_;
};

} // namespace quorvel::headless
