#pragma once

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::testing {

/// A pretend application that dies mid-answer on cue: its n-th connection reads `linesPerReply` lines, sends
/// the n-th scripted reply (a cut-off line as well as whole ones) and closes. Once the replies are used up, a
/// connection echoes every line until the bridge half-closes.
class ScriptedServer {
public:
    ScriptedServer(const std::string& path, std::vector<std::string> replies, std::size_t linesPerReply = 1);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

private:
    void serve();
    /// Reads from `connection` until a line is complete, then gives it; nothing at the end or on waking.
    bool readLine(int connection, std::string& pending, std::string& line);

    std::vector<std::string> replies_;
    std::size_t linesPerReply_;
    std::string path_;
    int listener_ = -1;
    int wake_ = -1;
    std::thread thread_;
};

} // namespace quorvel::testing
