#pragma once

#include "MCP/JsonRpc/Request.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvel {

/// The kinds of call whose answers are told apart when judging what a call will cost: each tool of the
/// catalogue, the protocol's methods, one kind for a tool not in the catalogue and one for any other method.
/// A closed set: nothing a client sends adds a kind, so a table of kinds never grows.
namespace CallKind {

/// How many kinds there are; kinds are numbered from 0.
std::uint32_t count();
/// The kind of a request: "tools/call" by the tool it names, when that is one of the catalogue's.
std::uint32_t of(const mcp::Request& request);
/// The kind of a call of `method` with `params`, for a transport that has not made a request of it yet.
std::uint32_t of(std::string_view method, const mcp::Value& params);
/// What the kind is called in a log line: the method, or the tool.
std::string_view name(std::uint32_t kind);

} // namespace CallKind
} // namespace quorvel
