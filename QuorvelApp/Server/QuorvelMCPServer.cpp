#include "QuorvelApp/Server/QuorvelMCPServer.h"

#include "MCP/JsonRpc/MCPError.h"
#include "QuorvelApp/Server/ToolArgumentCheck.h"
#include "QuorvelApp/Server/ToolArguments.h"
#include "QuorvelApp/Server/ToolRegistry.h"
#include "QuorvelCore/Grants/GrantStore.h"
#include "QuorvelCore/Support/AnswerMeter.h"
#include "QuorvelCore/Support/Error.h"
#include "QuorvelCore/Support/InWords.h"
#include "QuorvelCore/Tools/AppVersion.h"
#include "QuorvelCore/Tools/ToolArgumentError.h"
#include "QuorvelCore/Tools/ToolCatalog.h"
#include "QuorvelCore/Tools/ToolDisabledError.h"

namespace quorvel::QuorvelMCPServer {
namespace {

/// "Unknown tool: <name>", the name as received, and the tools near it.
std::string unknownTool(const std::string& name) {
    const std::vector<std::string> near = ToolCatalog::nearestNames(name);
    const std::string sentence = "Unknown tool: " + name + ".";
    if (near.empty()) {
        return sentence + " No tool has a name near it; tools/list lists them all.";
    }
    return sentence + (near.size() == 1 ? " The nearest is " : " The nearest are ") + InWords::list(near) +
           ".";
}

const RegisteredTool& registeredTool(const std::string& name) {
    const RegisteredTool* tool = ToolRegistry::shared().find(name);
    if (tool == nullptr) {
        throw ToolArgumentError(unknownTool(name));
    }
    return *tool;
}

/// The tool's answer to `arguments` once `ToolArgumentCheck` has checked them, with the check's notes and
/// then the readers'.
std::string answered(const RegisteredTool& tool, const std::optional<mcp::Value>& arguments,
                     const Services& services) {
    CheckedArguments checked = ToolArgumentCheck::check(tool.inputSchema, arguments);
    const ToolArguments read(checked.changed ? checked.changed : arguments);
    std::string text = tool.handler(read, services);
    checked.notes.insert(checked.notes.end(), read.notes().begin(), read.notes().end());
    return ToolArgumentCheck::withNotes(std::move(text), checked.notes);
}

} // namespace

const std::string& version() {
    static const std::string value = AppVersion::current();
    return value;
}

const std::vector<mcp::Tool>& toolDeclarations() {
    return ToolRegistry::shared().declarations();
}

std::string dispatch(const mcp::CallToolParams& params, const Services& services) {
    return answered(registeredTool(params.name), params.arguments, services);
}

mcp::CallToolResult callTool(const mcp::CallToolParams& params, const Services& services,
                             const GrantStore& grantStore, const std::optional<ToolCallObserver>& observer,
                             const AnswerMeter::Grows& answerGrows) {
    try {
        const RegisteredTool& tool = registeredTool(params.name);
        if (!grantStore.isEnabled(tool.spec.app)) {
            throw ToolDisabledError(tool.spec.app, grantStore.switchedOffAnswer(tool.spec.app));
        }
        std::string text;
        {
            // The answer's large parts grow as the road that started the call lets them.
            const AnswerMeter::Scope metered(&answerGrows);
            text = answered(tool, params.arguments, services);
        }
        if (observer && observer->succeeded) {
            observer->succeeded();
        }
        return mcp::CallToolResult::text(std::move(text), false);
    } catch (const AnswerMeter::Stopped& stopped) {
        // Answered with its id, as a call refused for room is.
        throw mcp::MCPError::internalError(stopped.message());
    } catch (const Error& error) {
        // Whole: a refusal may quote a text that holds U+0000, where `what()` would end.
        return mcp::CallToolResult::text(error.message(), true);
    } catch (const std::exception& error) {
        return mcp::CallToolResult::text(error.what(), true);
    } catch (...) {
        return mcp::CallToolResult::text("The tool failed with an unknown error.", true);
    }
}

std::shared_ptr<mcp::Server> make(const Services& services, std::shared_ptr<const GrantStore> grantStore,
                                  std::optional<ToolCallObserver> observer,
                                  mcp::ServerConfiguration configuration) {
    mcp::ServerCapabilities capabilities;
    capabilities.tools = mcp::ServerCapabilities::Tools{false};
    auto server = std::make_shared<mcp::Server>(mcp::ServerInfo{"Quorvel", version(), std::nullopt},
                                                capabilities, std::nullopt, std::move(configuration));
    server->registerListTools([](const mcp::ListToolsParams&, const mcp::RequestContext&) {
        return mcp::ListToolsResult{toolDeclarations(), std::nullopt};
    });
    server->registerCallTool([services, grantStore = std::move(grantStore), observer = std::move(observer)](
                                 const mcp::CallToolParams& params, const mcp::RequestContext& context) {
        return callTool(params, services, *grantStore, observer, context.answerGrows());
    });
    return server;
}

} // namespace quorvel::QuorvelMCPServer
