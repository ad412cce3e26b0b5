#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::testing {

/// A pretend application: listens on a Unix-domain socket and serves one connection at a time on its own
/// thread, recording what each connection received.
class LineServer {
public:
    enum class Mode {
        /// Sends every complete line back; closes its end after the bridge's half close.
        echo,
        /// Closes every connection as soon as it is accepted.
        closeAtOnce,
        /// Answers the first line with "answer:" + the line, then stops listening and closes.
        answerOnceThenQuit,
    };

    struct Connection {
        std::string received;
        bool sawEnd = false;
    };

    /// Listens at `path` at once; throws when that fails.
    LineServer(std::string path, Mode mode);
    ~LineServer();
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    /// Waits until `ready` holds for the connections so far; false after `limit`.
    bool waitUntil(const std::function<bool(const std::vector<Connection>&)>& ready,
                   std::chrono::seconds limit = std::chrono::seconds(20));
    std::vector<Connection> connections();

private:
    void serve();
    bool serveConnection(int descriptor, std::size_t index);
    void stopListening();
    void record(const std::function<void(std::vector<Connection>&)>& change);

    const std::string path_;
    const Mode mode_;
    int listener_ = -1;
    int wake_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Connection> connections_;
    std::thread thread_;
};

} // namespace quorvel::testing
