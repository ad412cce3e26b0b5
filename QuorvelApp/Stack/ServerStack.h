#pragma once

#include "QuorvelApp/Admission/DescriptorBudget.h"
#include "QuorvelApp/Http/HTTPDoorServer.h"
#include "QuorvelApp/Services/Services.h"
#include "QuorvelApp/Socket/SocketServer.h"
#include "QuorvelCore/Support/Logger.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvel {

class AnswerCosts;
class GrantStore;
class MemoryReturn;
class SessionHost;
class SessionRegistry;

namespace mcp {
class ThreadPoolExecutor;
}

namespace platform {
class EventLoop;
}

/// The composition root of the serving side: one set of services, one grant store, one session registry, the
/// worker pool every session's handlers run on, the session host, and the roads in (the socket server and the
/// HTTP door), both served on one event loop ("quorvel.io"). The
/// headless mode, the windowed application, the end-to-end tests and the benchmarks build this one object.
class ServerStack {
public:
    struct Parts {
        Services services;
        std::shared_ptr<const GrantStore> grants;
        std::shared_ptr<SessionRegistry> registry;
        std::string socketPath;
        /// Handler threads; 0 means twice the hardware threads, 8 to 32.
        std::size_t workerThreads = 0;
        /// Asked before each session's server is made; throwing refuses the session with that error.
        std::function<void(std::int64_t sessionID)> admitSession;
        /// Told after each successful tool call of a session, once the registry has counted it; on the worker
        /// thread that answered, so several at once.
        std::function<void(std::int64_t sessionID)> answered;
        /// How long a call waits in line for the answers' turn before it is answered why (`AnswerTurns`).
        std::chrono::steady_clock::duration turnPatience = std::chrono::seconds(45);
        /// The HTTP door, when this run serves MCP over loopback HTTP too.
        std::optional<HTTPDoorServer::Options> door;
    };

    /// Raises the soft descriptor limit to the hard one and shares the descriptors out between the files, the
    /// HTTP door's parts (`makeDoor` keeps the door within them) and the socket's (`DescriptorBudget`).
    ServerStack(Logger logger, Parts parts);
    /// Stops with the standard deadline when still running.
    ~ServerStack();
    ServerStack(const ServerStack&) = delete;
    ServerStack& operator=(const ServerStack&) = delete;

    /// Claims the socket: its instance lock and its file, nobody answered yet (`SocketServer::claim`, which
    /// may wait for another copy still starting). Throws what it throws; nothing is held then, and the claim
    /// may be tried again.
    void claim(SocketServer::LockWait wait = SocketServer::LockWait::forAStartingCopy);
    /// Claims the socket when that is not done yet (`claim`), opens
    /// the HTTP door when there is one, and only then serves the socket: a start that fails on its door has
    /// answered no bridge. Throws what the socket server or the door throws (`HTTPDoorError`); nothing is
    /// left running or held then.
    void start();
    /// How long `stop` may take by default: a run's stop keeps a second of its deadline for what follows.
    static constexpr std::chrono::seconds stopDeadline{4};
    /// Told each step of the stop as it begins, for a log of what a stop past its deadline was doing.
    using StopNote = std::function<void(std::string step)>;
    /// Stops within `deadline`, whatever still runs: closes the listeners (a request the door reads from now
    /// on is answered that Quorvel stops), answers the calls waiting for the answers' turn, ends the programs
    /// calls started, answers every call each session still owes that Quorvel stops (all sessions at once),
    /// lets each road write what its connections hold to the end (until half a second before the
    /// deadline) and closes them, waits for the sessions, publishes the registry's last state, joins the
    /// workers within what is left (a handler still running then is left to end by itself, and said), and
    /// stops the event loop. Safe to call more than once.
    void stop(std::chrono::steady_clock::duration deadline = stopDeadline, const StopNote& note = {});

    SessionHost& host() { return *host_; }
    const std::shared_ptr<SessionHost>& sharedHost() const { return host_; }
    SessionRegistry& registry() { return *parts_.registry; }
    const std::shared_ptr<SessionRegistry>& sharedRegistry() const { return parts_.registry; }
    SocketServer& socketServer() { return *socket_; }
    /// Null when this run has no HTTP door.
    HTTPDoorServer* door() { return door_.get(); }
    /// The HTTP door over this stack's sessions and event loop, for a run that opens it later (the windowed
    /// application): made on the first call with `options` (its OAuth requests, which save files, run on
    /// the door's own thread unless they name an executor, never on the workers), the same door after that.
    /// Opens nothing; `stop` stops it.
    std::shared_ptr<HTTPDoorServer> makeDoor(HTTPDoorServer::Options options);
    const std::string& socketPath() const { return parts_.socketPath; }
    const Services& services() const { return parts_.services; }
    /// How the descriptors are shared out.
    const DescriptorBudget& descriptors() const { return descriptors_; }
    /// What each kind of call is expected to cost, as both roads judge their calls.
    AnswerCosts& answerCosts() { return *costs_; }
    const AnswerCosts& answerCosts() const { return *costs_; }

private:
    const Logger logger_;
    Parts parts_;
    std::shared_ptr<mcp::ThreadPoolExecutor> workers_;
    // Frees large memory off the serving threads and hands it back to the system; both roads use it.
    std::shared_ptr<MemoryReturn> memory_;
    // What each kind of call is expected to cost; both roads judge their calls by it.
    std::shared_ptr<AnswerCosts> costs_;
    DescriptorBudget descriptors_;
    std::shared_ptr<SessionHost> host_;
    std::shared_ptr<platform::EventLoop> loop_;
    std::unique_ptr<SocketServer> socket_;
    std::shared_ptr<HTTPDoorServer> door_;
    bool stopped_ = false;
};

} // namespace quorvel
