#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace quorvel::testing {

/// A running `quorvel-mcp`: its standard input is a socket the test writes to, its output and error are
/// pipes the test reads. It starts with only the given environment variables (and PATH) and with default
/// SIGPIPE handling; the destructor kills it when it is still running.
class BridgeProcess {
public:
    /// `firstInput` waits on standard input before the program starts, so that a program that ends early
    /// cannot end before it is written.
    BridgeProcess(const std::string& executable, const std::map<std::string, std::string>& environment,
                  std::string_view firstInput = {});
    ~BridgeProcess();
    BridgeProcess(const BridgeProcess&) = delete;
    BridgeProcess& operator=(const BridgeProcess&) = delete;

    /// Writes all of `bytes` to the bridge's standard input; false when the bridge no longer reads.
    bool write(std::string_view bytes);
    /// Ends the bridge's standard input.
    void closeInput();
    /// Closes the test's end of the bridge's standard output: the bridge's later writes fail.
    void closeOutput();

    /// Reads the streams until standard output contains `text`; false after `limit`.
    bool waitForOutput(std::string_view text, std::chrono::seconds limit = std::chrono::seconds(20));
    /// Reads the streams until `ready` holds for standard output as read so far; false after `limit`.
    bool waitForOutputMatching(const std::function<bool(const std::string&)>& ready,
                               std::chrono::seconds limit = std::chrono::seconds(20));
    /// The same for standard error.
    bool waitForError(std::string_view text, std::chrono::seconds limit = std::chrono::seconds(20));
    /// Waits for the exit: its status, 128 + the signal number when a signal ended it, nothing after `limit`.
    std::optional<int> waitForExit(std::chrono::seconds limit = std::chrono::seconds(20));

    const std::string& output() const { return output_; }
    const std::string& error() const { return error_; }

private:
    template <typename Ready> bool readUntil(Ready ready, std::chrono::seconds limit);
    bool readOnce(int timeoutMilliseconds);

    pid_t pid_ = -1;
    int input_ = -1;
    int outputPipe_ = -1;
    int errorPipe_ = -1;
    std::string output_;
    std::string error_;
    std::optional<int> status_;
};

} // namespace quorvel::testing
