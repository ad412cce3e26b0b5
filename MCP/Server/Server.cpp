#include "MCP/Server/Server.h"

#include "MCP/JsonRpc/MCPError.h"
#include "MCP/Server/MethodName.h"
#include "MCP/Server/ServerSession.h"
#include "MCP/Server/ThreadPoolExecutor.h"

namespace quorvel::mcp {

Server::Server(ServerInfo info, ServerCapabilities capabilities, std::optional<std::string> instructions,
               ServerConfiguration configuration)
    : info_(std::move(info))
    , capabilities_(std::move(capabilities))
    , instructions_(std::move(instructions))
    , configuration_(std::move(configuration)) {}

Server::~Server() {
    bool abandoned = false;
    {
        std::lock_guard lock(mutex_);
        abandoned = abandoned_;
    }
    if (!abandoned) {
        stop();
    }
}

void Server::registerHandler(const std::string& method, RequestHandler handler) {
    if (method == MethodName::initialize || method == MethodName::ping) {
        throw MCPError::internalError("\"" + method + "\" is answered by the server itself");
    }
    std::lock_guard lock(mutex_);
    if (session_ || stopped_) {
        throw MCPError::internalError("handlers are registered before the server starts");
    }
    handlers_[method] = std::move(handler);
}

void Server::setCompletionHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    if (session_ || stopped_) {
        throw MCPError::internalError("the completion handler is set before the server starts");
    }
    completionHandler_ = std::move(handler);
}

void Server::registerListTools(
    std::function<ListToolsResult(const ListToolsParams&, const RequestContext&)> handler) {
    registerHandler(MethodName::toolsList,
                    [handler = std::move(handler)](const Value& params, const RequestContext& context) {
                        return handler(ListToolsParams::fromValue(params), context).toValue();
                    });
}

void Server::registerCallTool(
    std::function<CallToolResult(const CallToolParams&, const RequestContext&)> handler) {
    registerHandler(MethodName::toolsCall,
                    [handler = std::move(handler)](const Value& params, const RequestContext& context) {
                        return handler(CallToolParams::fromValue(params), context).toValue();
                    });
}

void Server::start(std::shared_ptr<Transport> transport, InitializeHook initializeHook) {
    if (!transport) {
        throw MCPError::internalError("no transport");
    }
    std::shared_ptr<ServerSession> session;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            throw MCPError::internalError("server stopped");
        }
        if (session_) {
            throw MCPError::internalError("server already started");
        }
        session = std::make_shared<ServerSession>(ServerSession::Setup{
            info_,
            capabilities_,
            instructions_,
            configuration_.strict,
            configuration_.executor ? configuration_.executor : ThreadPoolExecutor::shared(),
            handlers_,
            std::move(initializeHook),
            configuration_.batchAnswerBytes,
        });
        session->setCompletionHandler(std::move(completionHandler_));
        session_ = session;
    }
    // Outside the lock: the transport may deliver at once, and a hook may stop the server.
    session->start(std::move(transport));
}

void Server::waitUntilCompleted() {
    if (const auto current = session()) {
        current->waitUntilCompleted();
    }
}

bool Server::waitUntilCompleted(std::chrono::milliseconds timeout) {
    const auto current = session();
    return !current || current->waitUntilCompleted(timeout);
}

std::shared_ptr<ServerSession> Server::markStopped(bool abandoned) {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    abandoned_ = abandoned_ || abandoned;
    return session_;
}

void Server::stop() {
    if (const auto current = markStopped()) {
        current->stop();
    }
}

void Server::abandon() {
    if (const auto current = markStopped(true)) {
        current->abandon();
    }
}

void Server::answerOwedSaying(const std::string& why) {
    if (const auto current = markStopped(true)) {
        current->answerOwedSaying(why);
    }
}

void Server::abandonSaying(const std::string& why, std::chrono::steady_clock::time_point handOverBy) {
    if (const auto current = markStopped(true)) {
        current->abandonSaying(why, handOverBy);
    }
}

std::optional<ClientInfo> Server::clientInfo() const {
    const auto current = session();
    return current ? current->clientInfo() : std::nullopt;
}

std::optional<std::string> Server::protocolVersion() const {
    const auto current = session();
    return current ? current->protocolVersion() : std::nullopt;
}

std::shared_ptr<ServerSession> Server::session() const {
    std::lock_guard lock(mutex_);
    return session_;
}

} // namespace quorvel::mcp
