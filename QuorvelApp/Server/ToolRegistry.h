#pragma once

#include "MCP/JsonRpc/Value.h"
#include "MCP/Tools/Tool.h"
#include "QuorvelApp/Services/Services.h"
#include "QuorvelCore/Tools/ToolSpec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvel {

class ToolArguments;

/// Reads a call's arguments in the tool's order and awaits its service; returns the service's JSON text.
/// Throws what the readers and the service throw.
using ToolHandler = std::string (*)(const ToolArguments& arguments, const Services& services);

/// One argument of an input schema: name, JSON type ("string", "boolean", "integer", "number", "object" or
/// "array") and description; an integer's range and a string's closed set of values where the tool has them.
/// `ToolArgumentCheck` reads them from the declared schema.
struct SchemaProperty {
    std::string name;
    std::string type;
    std::string description;
    std::optional<std::int64_t> minimum;
    std::optional<std::int64_t> maximum;
    std::vector<std::string> choices;
};

/// {"type":"object","properties":{name:{"type","description"[,"minimum","maximum"][,"enum"]}...},
/// "required":[...]}; "required" is always present.
mcp::Value objectSchema(const std::vector<SchemaProperty>& properties,
                        const std::vector<std::string>& required);

/// What the server adds to the catalogue entry of the same name: the input schema and the handler.
struct ToolRecord {
    std::string name;
    mcp::Value inputSchema;
    ToolHandler handler = nullptr;
};

/// One tool as the server runs it: its catalogue entry, its input schema and its handler.
struct RegisteredTool {
    ToolSpec spec;
    mcp::Value inputSchema;
    ToolHandler handler;
};

/// The tools the server offers: each catalogue entry joined with its record, in catalogue order, found by
/// name with one hash lookup. Never changes once built; safe to read from any thread.
class ToolRegistry {
public:
    /// Throws `std::logic_error` unless the catalogue's names are distinct and every entry has exactly one
    /// record with a handler and a schema `ToolArgumentCheck` can judge, and every record names an entry.
    ToolRegistry(const std::vector<ToolSpec>& catalogue, const std::vector<ToolRecord>& records);
    ToolRegistry(const ToolRegistry&) = delete;
    ToolRegistry& operator=(const ToolRegistry&) = delete;

    /// Quorvel's tools: `ToolCatalog::all()` with the records of `ToolRecords.cpp`, built on first use.
    static const ToolRegistry& shared();

    /// The tool of exactly that name, or nullptr.
    const RegisteredTool* find(std::string_view name) const;
    /// Every tool, in catalogue order.
    const std::vector<RegisteredTool>& tools() const { return tools_; }
    /// One "tools/list" declaration per tool, in catalogue order.
    const std::vector<mcp::Tool>& declarations() const { return declarations_; }

private:
    std::vector<RegisteredTool> tools_;
    std::vector<mcp::Tool> declarations_;
    // Keys view the names held by `tools_`, which never grows after construction.
    std::unordered_map<std::string_view, const RegisteredTool*> byName_;
};

} // namespace quorvel
