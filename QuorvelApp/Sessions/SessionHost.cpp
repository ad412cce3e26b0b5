#include "QuorvelApp/Sessions/SessionHost.h"

#include "QuorvelCore/Sessions/SessionRegistry.h"

#include <stdexcept>
#include <vector>

namespace quorvel {
namespace {} // namespace

SessionHost::SessionHost(Logger logger, std::shared_ptr<SessionRegistry> registry, ServerFactory makeServer)
    : logger_(std::move(logger))
    , registry_(std::move(registry))
    , makeServer_(std::move(makeServer)) {}

SessionHost::~SessionHost() {
    // Completions can no longer reach a host being destroyed, so nothing is waited for here: the owner calls
    // stopAll first. What is left is abandoned.
    std::map<std::int64_t, Entry> left;
    {
        std::lock_guard lock(mutex_);
        left.swap(sessions_);
    }
    for (auto& [id, entry] : left) {
        if (entry.server) {
            entry.server->abandon();
        }
    }
}

std::int64_t SessionHost::open(std::shared_ptr<mcp::Transport> transport, Session::Via via,
                               Callbacks callbacks) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            throw std::runtime_error("the server is stopping");
        }
    }
    const std::int64_t id = registry_->opened(currentInstant(), via);
    std::shared_ptr<mcp::Server> server;
    try {
        if (callbacks.opened) {
            callbacks.opened(id);
        }
        server = makeServer_(id);
        if (!server) {
            throw std::runtime_error("no server for the session");
        }
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                throw std::runtime_error("the server is stopping");
            }
            sessions_.emplace(id, Entry{server, via, std::move(callbacks.ended), false, false});
        }
        // A weak reference: a completion arriving after the host is gone finds nothing to do.
        server->setCompletionHandler([weak = weak_from_this(), id] {
            if (const auto host = weak.lock()) {
                host->completed(id);
            }
        });
        const std::shared_ptr<SessionRegistry> registry = registry_;
        server->start(std::move(transport),
                      [registry, id](const mcp::ClientInfo& client, const std::string&) {
                          registry->initialized(id, ClientIdentity{client.name, client.version});
                      });
    } catch (...) {
        if (server) {
            server->stop();
        }
        {
            std::lock_guard lock(mutex_);
            sessions_.erase(id);
        }
        changed_.notify_all();
        registry_->closed(id);
        throw;
    }
    bool endedAlready = false;
    {
        std::lock_guard lock(mutex_);
        const auto entry = sessions_.find(id);
        if (entry != sessions_.end()) {
            entry->second.started = true;
            endedAlready = entry->second.completedEarly;
        }
    }
    if (endedAlready) {
        completed(id);
    }
    return id;
}

void SessionHost::completed(std::int64_t id) {
    std::shared_ptr<mcp::Server> server;
    std::function<void(std::int64_t)> onEnd;
    {
        std::lock_guard lock(mutex_);
        const auto entry = sessions_.find(id);
        if (entry == sessions_.end() || entry->second.ending) {
            return;
        }
        if (!entry->second.started) {
            entry->second.completedEarly = true; // open() finishes the removal
            return;
        }
        entry->second.ending = true;
        server = std::move(entry->second.server);
        onEnd = std::move(entry->second.onEnd);
    }
    // The session is complete: stopping only disconnects its transport.
    server->stop();
    server.reset();
    registry_->closed(id);
    if (onEnd) {
        onEnd(id);
    }
    // Counted as live until its end is recorded everywhere, so that waiting for none left means just that.
    {
        std::lock_guard lock(mutex_);
        sessions_.erase(id);
    }
    changed_.notify_all();
}

std::shared_ptr<mcp::Server> SessionHost::serverOf(std::int64_t id) const {
    std::lock_guard lock(mutex_);
    const auto entry = sessions_.find(id);
    return entry != sessions_.end() && !entry->second.ending ? entry->second.server : nullptr;
}

void SessionHost::close(std::int64_t id) {
    // Abandoning cancels and disconnects without waiting for handlers; requests in flight get no answer,
    // which is what closing a session means for its client.
    if (const auto server = serverOf(id)) {
        server->abandon();
    }
}

std::size_t SessionHost::closeWhere(const std::function<bool(const Session&)>& matches) {
    std::vector<std::int64_t> picked;
    for (const Session& session : registry_->sessions()) {
        if (matches(session)) {
            picked.push_back(session.id);
        }
    }
    std::size_t closed = 0;
    for (const std::int64_t id : picked) {
        if (const auto server = serverOf(id)) {
            server->abandon();
            ++closed;
        }
    }
    return closed;
}

std::vector<std::shared_ptr<mcp::Server>> SessionHost::liveRefusingNew() {
    std::vector<std::shared_ptr<mcp::Server>> live;
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const auto& [id, entry] : sessions_) {
        if (!entry.ending) {
            live.push_back(entry.server);
        }
    }
    return live;
}

void SessionHost::closeAllSaying(const std::string& why, std::chrono::steady_clock::time_point handOverBy) {
    const std::vector<std::shared_ptr<mcp::Server>> live = liveRefusingNew();
    // All are answered before any waits: one deadline for the answers handed over, not one a session.
    for (const auto& server : live) {
        server->answerOwedSaying(why);
    }
    for (const auto& server : live) {
        server->abandonSaying(why, handOverBy);
    }
}

bool SessionHost::stopAll(std::chrono::steady_clock::time_point deadline) {
    std::vector<std::shared_ptr<mcp::Server>> live = liveRefusingNew();
    for (const auto& server : live) {
        server->abandon();
    }
    live.clear();
    const bool empty = waitUntilEmpty(deadline);
    if (!empty) {
        logger_.info("sessions still busy at the stop deadline", {{"count", std::to_string(count())}});
    }
    return empty;
}

bool SessionHost::isInitialized(std::int64_t id) const {
    const auto server = serverOf(id);
    return server && server->clientInfo().has_value();
}

std::size_t SessionHost::count() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

bool SessionHost::waitUntilEmpty(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    if (deadline == std::chrono::steady_clock::time_point::max()) {
        changed_.wait(lock, [this] { return sessions_.empty(); });
        return true;
    }
    return changed_.wait_until(lock, deadline, [this] { return sessions_.empty(); });
}

} // namespace quorvel
