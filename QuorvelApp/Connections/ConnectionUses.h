#pragma once

#include "MCP/Server/Executor.h"
#include "QuorvelCore/Support/Instant.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

class AccessKeyRegistry;

/// Notes the uses of the HTTP endpoint's connections from the threads that serve it without waiting on a
/// file: the newest use of each is kept and handed to the registry on `saver`, one hand-over at a time, and
/// the registry saves a row's use at most once a minute (`AccessKeyRegistry::touchSaveInterval`). `flush`
/// (a clean stop) hands over what is noted and saves what the registry kept in memory. Thread-safe.
class ConnectionUses {
public:
    ConnectionUses(std::shared_ptr<AccessKeyRegistry> keys, std::shared_ptr<mcp::Executor> saver);
    ConnectionUses(const ConnectionUses&) = delete;
    ConnectionUses& operator=(const ConnectionUses&) = delete;

    /// A use of the stored connection `id` at `at`.
    void used(std::string_view id, Instant at);
    /// A use of the shared endpoint token at `at`.
    void tokenUsed(Instant at);
    /// On the calling thread, which may wait on the file: hands over what is noted and saves every use.
    void flush();

private:
    struct State {
        std::shared_ptr<AccessKeyRegistry> keys;
        std::mutex lock;
        std::map<std::string, Instant, std::less<>> noted;
        std::optional<Instant> tokenNoted;
        bool handOverQueued = false;
        // Held while handing over, so that a flush follows a hand-over under way.
        std::mutex handing;

        void handOver();
    };

    void queueHandOver();

    const std::shared_ptr<State> state_;
    const std::shared_ptr<mcp::Executor> saver_;
};

} // namespace quorvel
