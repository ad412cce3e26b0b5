#pragma once

#include "MCP/Server/Server.h"
#include "MCP/Transport/Transport.h"
#include "QuorvelCore/Sessions/Session.h"
#include "QuorvelCore/Support/Logger.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace quorvel {

class SessionRegistry;

/// The one owner of live MCP sessions, whatever road they came in by. A session is opened on a transport,
/// recorded in the registry, served by a server object from the factory, and removed (registry and all) as
/// soon as it completes: its input ended and every request it accepted is settled, or it was closed or
/// abandoned. No thread belongs to a session; the transports and the server's executor do the work.
class SessionHost : public std::enable_shared_from_this<SessionHost> {
public:
    using ServerFactory = std::function<std::shared_ptr<mcp::Server>(std::int64_t sessionID)>;
    /// What the opener of a session is told: `opened` as soon as the session has its id (before it is
    /// served), `ended` once after it was removed (not when opening failed).
    struct Callbacks {
        std::function<void(std::int64_t sessionID)> opened;
        std::function<void(std::int64_t sessionID)> ended;
    };

    SessionHost(Logger logger, std::shared_ptr<SessionRegistry> registry, ServerFactory makeServer);
    ~SessionHost();
    SessionHost(const SessionHost&) = delete;
    SessionHost& operator=(const SessionHost&) = delete;

    /// Opens a session on `transport` and starts serving it; returns its id. When the server cannot be made
    /// or started, or the host is stopping, the session is closed and removed again and the error thrown
    /// (`ended` is not called then).
    std::int64_t open(std::shared_ptr<mcp::Transport> transport, Session::Via via, Callbacks callbacks = {});
    /// Ends a session (its peer is gone, or the endpoint ends it): requests in flight are cancelled, queued
    /// work is dropped unrun, nothing more is sent and the transport is disconnected. Does not wait for
    /// running handlers. Unknown ids are ignored.
    void close(std::int64_t id);
    /// Closes every session `matches` picks (for a revoked connection or a changed access mode); returns
    /// how many.
    std::size_t closeWhere(const std::function<bool(const Session&)>& matches);

    /// Refuses new sessions and closes every live one: all answer each request they still owe with an error
    /// saying `why` first (mcp::Server::answerOwedSaying), then each lets its transport go once the answers
    /// decided before were handed over, or `handOverBy` passed. Does not wait for running handlers.
    void closeAllSaying(const std::string& why, std::chrono::steady_clock::time_point handOverBy);
    /// Refuses new sessions, abandons every live one and waits until all have ended or `deadline` passed.
    /// True when none is left.
    bool stopAll(std::chrono::steady_clock::time_point deadline);

    /// Sessions live now.
    std::size_t count() const;
    /// Whether session `id` is live and its client has initialized it.
    bool isInitialized(std::int64_t id) const;
    /// Waits until no session is live; false when `deadline` passed first.
    bool waitUntilEmpty(std::chrono::steady_clock::time_point deadline) const;

private:
    struct Entry {
        std::shared_ptr<mcp::Server> server;
        Session::Via via;
        std::function<void(std::int64_t)> onEnd;
        bool started = false;
        bool completedEarly = false;
        /// Complete; its end is being recorded.
        bool ending = false;
    };

    void completed(std::int64_t id);
    /// Marks the host stopping; returns the servers of the sessions live now.
    std::vector<std::shared_ptr<mcp::Server>> liveRefusingNew();
    std::shared_ptr<mcp::Server> serverOf(std::int64_t id) const;

    const Logger logger_;
    const std::shared_ptr<SessionRegistry> registry_;
    const ServerFactory makeServer_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::int64_t, Entry> sessions_;
    bool stopping_ = false;
};

} // namespace quorvel
