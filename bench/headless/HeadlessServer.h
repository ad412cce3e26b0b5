#pragma once

#include "SocketClient.h"
#include "Support/TemporaryFolder.h"
#include "headless/ApplicationProcess.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace quorvel::headless {

/// `Quorvel` headless on the demo fixtures with the fixed clock, in a private folder of its own (made at
/// construction). Stopped with SIGTERM at destruction. `QUORVEL_BENCH_APP` names another build's `Quorvel` to
/// measure instead of this build's.
class HeadlessServer {
public:
    HeadlessServer();
    ~HeadlessServer();
    HeadlessServer(const HeadlessServer&) = delete;
    HeadlessServer& operator=(const HeadlessServer&) = delete;

    /// Runs `path` instead of this build's program (or the one `QUORVEL_BENCH_APP` names) from the next
    /// start.
    void setProgram(std::string path) { program_ = std::move(path); }
    /// Starts the process; `extra` adds to its environment or replaces a variable of it.
    void start(const ApplicationProcess::Environment& extra = {});
    /// Starts it and waits until it serves its socket; false when it does not.
    bool serve(const ApplicationProcess::Environment& extra = {});

    ApplicationProcess& process() { return *process_; }
    const std::string& socketPath() const { return socketPath_; }
    /// The user defaults file the process reads (in its XDG_CONFIG_HOME).
    std::string defaultsFile() const;

    /// Connects as soon as the socket accepts, trying again at once after each refusal; throws after `limit`.
    std::unique_ptr<SocketClient> connect(std::chrono::seconds limit = std::chrono::seconds(20)) const;
    /// VmRSS of the process from /proc, in bytes.
    std::int64_t residentBytes() const;

    /// Serves the demo fixtures copied into its folder, with a note "note-big" of `bytes` bytes of prose.
    bool serveWithALargeNote(std::size_t bytes);

private:
    testing::TemporaryFolder folder_;
    std::string socketPath_;
    std::string program_;
    std::unique_ptr<ApplicationProcess> process_;
};

} // namespace quorvel::headless
