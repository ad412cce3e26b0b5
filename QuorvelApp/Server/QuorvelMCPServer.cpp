// The MCP server of one session: its identity, its capabilities and its two tool handlers.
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

#include <new>
#include <system_error>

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
    std::string text;
    try {
        text = tool.handler(read, services); // may unwind: its answer awaits its turn
    } catch (AnswerMeter::AwaitsTurn& waits) {
        if (waits.resume) {
            // What it kept is finished with the notes it would have had.
            checked.notes.insert(checked.notes.end(), read.notes().begin(), read.notes().end());
            waits.resume = [inner = std::move(waits.resume), notes = std::move(checked.notes)] {
                return ToolArgumentCheck::withNotes(inner(), notes);
            };
        }
        throw;
    }
    checked.notes.insert(checked.notes.end(), read.notes().begin(), read.notes().end());
    return ToolArgumentCheck::withNotes(std::move(text), checked.notes);
}

/// The result of `make`, the answer of one call, made as the road that started the call lets it grow. An
/// answer that must wait for its turn unwinds; one that keeps its work is finished later by what kept it.
/// The one place where a park changes its type: the tools' code sees only `AnswerMeter::AwaitsTurn`, the
/// session only `mcp::HandlerParked` (`MCP` and `QuorvelCore` include neither the other).
mcp::CallToolResult made(const std::function<std::string()>& make, bool keepsWork,
                         const std::optional<ToolCallObserver>& observer,
                         const AnswerMeter::Grows& answerGrows) {
    try {
        std::string text;
        {
            const AnswerMeter::Grows metered =
                [&answerGrows](std::size_t bytes) -> std::optional<std::string> {
                try {
                    return answerGrows(bytes); // may unwind: the road parks the answer
                } catch (const mcp::HandlerParked&) {
                    throw AnswerMeter::AwaitsTurn{};
                }
            };
            const AnswerMeter::Scope scope(answerGrows ? &metered : nullptr, keepsWork);
            text = make(); // may unwind: its answer parks
        }
        if (observer && observer->succeeded) {
            observer->succeeded();
        }
        return mcp::CallToolResult::text(std::move(text), false);
    } catch (AnswerMeter::AwaitsTurn& waits) {
        if (!keepsWork) {
            throw mcp::HandlerParked{}; // its worker goes back to the pool; the call runs again in its turn
        }
        if (!waits.resume) {
            return mcp::CallToolResult::text("The tool ran, but Quorvel could not make its answer now: it is "
                                             "larger than what Quorvel holds "
                                             "for answers has left.",
                                             true);
        }
        throw mcp::HandlerParked{
            [resume = std::move(waits.resume), observer](const mcp::RequestContext& context) {
                return made(resume, true, observer, context.answerGrows()).toValue();
            }};
    } catch (const AnswerMeter::Stopped& stopped) {
        // Answered with its id, as a call refused for room is.
        throw mcp::MCPError::internalError(stopped.message());
    } catch (const Error& error) {
        // Whole: a refusal may quote a text that holds U+0000, where `what()` would end.
        return mcp::CallToolResult::text(error.message(), true);
    } catch (const std::system_error& error) {
        // What the system ran short of, said as what it means for the call.
        if (error.code() == std::errc::resource_unavailable_try_again ||
            error.code() == std::errc::not_enough_memory) {
            return mcp::CallToolResult::text("Quorvel could not run this call now: the system is short of "
                                             "room for more work. Ask again in a "
                                             "moment.",
                                             true);
        }
        return mcp::CallToolResult::text(error.what(), true);
    } catch (const std::bad_alloc&) {
        return mcp::CallToolResult::text(
            "Quorvel could not run this call now: the system is short of memory. Ask again in a moment.",
            true);
    } catch (const std::exception& error) {
        return mcp::CallToolResult::text(error.what(), true);
    } catch (...) {
        return mcp::CallToolResult::text("The tool failed with an unknown error.", true);
    }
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
    const RegisteredTool* const found = ToolRegistry::shared().find(params.name);
    // A tool with effects that must wait for its answer's turn keeps what it made: it never runs twice.
    const bool keepsWork = found != nullptr && !found->spec.readOnly;
    return made(
        [&] {
            const RegisteredTool& tool = registeredTool(params.name);
            if (!grantStore.isEnabled(tool.spec.app)) {
                throw ToolDisabledError(tool.spec.app, grantStore.switchedOffAnswer(tool.spec.app));
            }
            return answered(tool, params.arguments, services);
        },
        keepsWork, observer, answerGrows);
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
