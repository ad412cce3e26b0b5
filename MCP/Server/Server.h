#pragma once

#include "MCP/Server/ClientInfo.h"
#include "MCP/Server/InitializeHook.h"
#include "MCP/Server/RequestContext.h"
#include "MCP/Server/RequestHandler.h"
#include "MCP/Server/ServerCapabilities.h"
#include "MCP/Server/ServerConfiguration.h"
#include "MCP/Server/ServerInfo.h"
#include "MCP/Tools/CallToolParams.h"
#include "MCP/Tools/CallToolResult.h"
#include "MCP/Tools/ListToolsParams.h"
#include "MCP/Tools/ListToolsResult.h"
#include "MCP/Transport/Transport.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace quorvel::mcp {

class ServerSession;

/// An MCP server for one session: its identity and capabilities, the request handlers registered by
/// method name, and its run on one transport.
///
/// The server answers "initialize" (negotiating the protocol version), "ping", "notifications/initialized"
/// and "notifications/cancelled" itself. Every other request goes to its handler on the executor, so
/// requests of one session run concurrently; each reply leaves whole through the transport's send().
class Server {
public:
    Server(ServerInfo info, ServerCapabilities capabilities,
           std::optional<std::string> instructions = std::nullopt, ServerConfiguration configuration = {});
    /// Stops the server.
    ~Server();

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    /// Registers the handler of `method`, replacing an earlier one. Only before start(); "initialize" and
    /// "ping" are the server's own. Throws MCPError otherwise.
    void registerHandler(const std::string& method, RequestHandler handler);
    /// "tools/list": params read with ListToolsParams::fromValue (bad params answer -32602).
    void
    registerListTools(std::function<ListToolsResult(const ListToolsParams&, const RequestContext&)> handler);
    /// "tools/call": params read with CallToolParams::fromValue (bad params answer -32602).
    void
    registerCallTool(std::function<CallToolResult(const CallToolParams&, const RequestContext&)> handler);

    /// Called once the session is complete: stopped or abandoned with no handler of it running any more,
    /// or its input ended with every accepted request settled; in both cases after the transport has told
    /// closed(). Only before start(); throws MCPError otherwise. It runs once, with no lock of the session
    /// held, on the thread that completed the session: a worker whose handler or request was the last, or
    /// the thread that delivered closed() (which may be one inside start(), stop(), abandon() or the
    /// destructor, when the transport tells closed() from its disconnect()). Never called when start()
    /// throws, nor without a start. An exception it throws is dropped.
    void setCompletionHandler(std::function<void()> handler);
    /// Connects to `transport` and serves it. `initializeHook` sees the client's initialize. Throws what
    /// the transport's connect throws, and MCPError when started before or stopped.
    void start(std::shared_ptr<Transport> transport, InitializeHook initializeHook = {});
    /// Returns once the transport's input has ended and every request accepted before has been answered
    /// (or cancelled), or once the server is stopped; at once when it was never started.
    void waitUntilCompleted();
    /// The same with a limit; false when `timeout` passed first.
    bool waitUntilCompleted(std::chrono::milliseconds timeout);
    /// Cancels the requests in flight (their results are not sent), disconnects the transport and waits
    /// until no handler of this server runs any more. Safe to call more than once, and from a handler. The
    /// destructor stops the server so, unless it was abandoned: a server let go of waits for no handler.
    void stop();
    /// The peer is gone for good: cancels the requests in flight (their results are not sent), drops the
    /// queued ones unrun and unanswered, disconnects the transport, and returns without waiting for the
    /// handlers that run; the completion handler follows once the last of them has returned. Safe to call
    /// from any thread, a transport's own included, more than once, and together with stop().
    void abandon();
    /// The application is going away: marks the session stopped and answers each request still owed an
    /// answer under its id with an internal error saying `why`, the transport left connected
    /// (ServerSession::answerOwedSaying). Waits for nothing.
    void answerOwedSaying(const std::string& why);
    /// `answerOwedSaying`, then as abandon() once the answers decided before were handed to the transport
    /// or `handOverBy` passed (ServerSession::abandonSaying).
    void abandonSaying(const std::string& why, std::chrono::steady_clock::time_point handOverBy);

    const ServerInfo& info() const { return info_; }
    const ServerCapabilities& capabilities() const { return capabilities_; }
    const ServerConfiguration& configuration() const { return configuration_; }
    /// The client's info and the negotiated version once an initialize succeeded.
    std::optional<ClientInfo> clientInfo() const;
    std::optional<std::string> protocolVersion() const;

private:
    std::shared_ptr<ServerSession> session() const;
    // Refuses a later start; returns the session to stop, if any.
    std::shared_ptr<ServerSession> markStopped(bool abandoned = false);

    const ServerInfo info_;
    const ServerCapabilities capabilities_;
    const std::optional<std::string> instructions_;
    const ServerConfiguration configuration_;

    mutable std::mutex mutex_;
    std::unordered_map<std::string, RequestHandler> handlers_;
    std::function<void()> completionHandler_;
    std::shared_ptr<ServerSession> session_;
    bool stopped_ = false;
    // Abandoned: its handlers still running hold their session, and nothing waits for them.
    bool abandoned_ = false;
};

} // namespace quorvel::mcp
