#pragma once

#include "MCP/Server/Server.h"
#include "MCP/Tools/Tool.h"
#include "QuorvelApp/Server/ToolCallObserver.h"
#include "QuorvelApp/Services/Services.h"
#include "QuorvelCore/Support/AnswerMeter.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

class GrantStore;

/// Makes the MCP server of one session: identity "Quorvel", the tools capability, and the two handlers
/// "tools/list" and "tools/call" over `ToolRegistry::shared()`, which is built once per process and shared.
namespace QuorvelMCPServer {

/// The version the server reports (the application's short version, "0.0.0" when it has none).
const std::string& version();

/// One declaration per catalogue entry, in catalogue order.
const std::vector<mcp::Tool>& toolDeclarations();

/// A fresh server object for one session. It is not started: the caller starts it on the session's transport.
std::shared_ptr<mcp::Server> make(const Services& services, std::shared_ptr<const GrantStore> grantStore,
                                  std::optional<ToolCallObserver> observer = std::nullopt,
                                  mcp::ServerConfiguration configuration = {});

/// The "tools/call" handler: looks the tool up, asks the grant, dispatches as `dispatch` does, and turns the
/// answer or any error into a result of one text item. Its answer grows as `answerGrows` lets it
/// (`AnswerMeter`; empty: freely); one stopped as it was made throws `mcp::MCPError`, so that the call is
/// answered with its id and the sentence, and one that must wait for its turn unwinds with
/// `mcp::HandlerParked`. Throws nothing else.
mcp::CallToolResult callTool(const mcp::CallToolParams& params, const Services& services,
                             const GrantStore& grantStore, const std::optional<ToolCallObserver>& observer,
                             const AnswerMeter::Grows& answerGrows = {});

/// Checks the arguments of `params`' tool (`ToolArgumentCheck`), reads them in its order and awaits its
/// service; returns the service's JSON text with the check's notes. Throws what the check, the readers and
/// the service throw.
std::string dispatch(const mcp::CallToolParams& params, const Services& services);

} // namespace QuorvelMCPServer
} // namespace quorvel
