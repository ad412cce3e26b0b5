#include "MCP/Server/ServerCapabilities.h"

namespace quorvel::mcp {
namespace {

void putFlag(Value& object, const char* key, const std::optional<bool>& flag) {
    if (flag) {
        object[key] = *flag;
    }
}

} // namespace

Value ServerCapabilities::toValue() const {
    Value value = Value::object();
    if (tools) {
        Value entry = Value::object();
        putFlag(entry, "listChanged", tools->listChanged);
        value["tools"] = std::move(entry);
    }
    if (prompts) {
        Value entry = Value::object();
        putFlag(entry, "listChanged", prompts->listChanged);
        value["prompts"] = std::move(entry);
    }
    if (resources) {
        Value entry = Value::object();
        putFlag(entry, "subscribe", resources->subscribe);
        putFlag(entry, "listChanged", resources->listChanged);
        value["resources"] = std::move(entry);
    }
    if (logging) {
        value["logging"] = Value::object();
    }
    if (completions) {
        value["completions"] = Value::object();
    }
    return value;
}

} // namespace quorvel::mcp
