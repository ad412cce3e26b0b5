#include "QuorvelApp/Server/ToolRegistry.h"

#include "QuorvelApp/Server/ToolArgumentCheck.h"
#include "QuorvelApp/Server/ToolRecords.h"
#include "QuorvelCore/Tools/ToolCatalog.h"

#include <stdexcept>
#include <utility>

namespace quorvel {
namespace {

mcp::Tool declaration(const RegisteredTool& tool) {
    mcp::Tool declared;
    declared.name = tool.spec.name;
    declared.title = tool.spec.title;
    declared.description = tool.spec.description;
    declared.inputSchema = tool.inputSchema;
    mcp::ToolAnnotations annotations;
    annotations.title = tool.spec.title;
    annotations.readOnlyHint = tool.spec.readOnly;
    annotations.destructiveHint = tool.spec.destructive;
    annotations.idempotentHint = tool.spec.idempotent;
    declared.annotations = std::move(annotations);
    return declared;
}

} // namespace

mcp::Value objectSchema(const std::vector<SchemaProperty>& properties,
                        const std::vector<std::string>& required) {
    mcp::Value props = mcp::Value::object();
    for (const SchemaProperty& p : properties) {
        mcp::Value property{{"type", p.type}, {"description", p.description}};
        if (p.minimum) {
            property["minimum"] = *p.minimum;
        }
        if (p.maximum) {
            property["maximum"] = *p.maximum;
        }
        if (!p.choices.empty()) {
            property["enum"] = p.choices;
        }
        props[p.name] = std::move(property);
    }
    mcp::Value requiredArray = mcp::Value::array();
    for (const std::string& name : required) {
        requiredArray.push_back(name);
    }
    return mcp::Value{
        {"type", "object"}, {"properties", std::move(props)}, {"required", std::move(requiredArray)}};
}

ToolRegistry::ToolRegistry(const std::vector<ToolSpec>& catalogue, const std::vector<ToolRecord>& records) {
    std::unordered_map<std::string_view, const ToolRecord*> recordsByName;
    for (const ToolRecord& record : records) {
        if (record.handler == nullptr) {
            throw std::logic_error("The record of tool " + record.name + " has no handler.");
        }
        if (!recordsByName.emplace(record.name, &record).second) {
            throw std::logic_error("Tool " + record.name + " has two records.");
        }
        ToolArgumentCheck::requireCheckable(record.name, record.inputSchema);
    }
    tools_.reserve(catalogue.size());
    for (const ToolSpec& spec : catalogue) {
        if (byName_.contains(spec.name)) {
            throw std::logic_error("Tool " + spec.name + " is in the catalogue twice.");
        }
        const auto record = recordsByName.find(spec.name);
        if (record == recordsByName.end()) {
            throw std::logic_error("Tool " + spec.name + " has no record.");
        }
        tools_.push_back({spec, record->second->inputSchema, record->second->handler});
        recordsByName.erase(record);
        byName_.emplace(tools_.back().spec.name, &tools_.back());
    }
    if (!recordsByName.empty()) {
        throw std::logic_error("The record of tool " + std::string(recordsByName.begin()->first) +
                               " has no catalogue entry.");
    }
    declarations_.reserve(tools_.size());
    for (const RegisteredTool& tool : tools_) {
        declarations_.push_back(declaration(tool));
    }
}

const ToolRegistry& ToolRegistry::shared() {
    static const ToolRegistry registry(ToolCatalog::all(), toolRecords());
    return registry;
}

const RegisteredTool* ToolRegistry::find(std::string_view name) const {
    const auto found = byName_.find(name);
    return found != byName_.end() ? found->second : nullptr;
}

} // namespace quorvel
