#include "QuorvelCore/Access/ConnectionName.h"

#include "QuorvelCore/Encoding/JsonReader.h"
#include "QuorvelCore/Support/Error.h"
#include "QuorvelCore/Support/NameTrimming.h"

#include <nlohmann/json.hpp>

namespace quorvel {

std::optional<Assistant> ConnectionName::assistant() const {
    if (const auto* found = std::get_if<Assistant>(&value_)) {
        return *found;
    }
    return std::nullopt;
}

std::optional<std::string> ConnectionName::otherText() const {
    if (const auto* text = std::get_if<std::string>(&value_)) {
        return *text;
    }
    return std::nullopt;
}

std::string ConnectionName::displayName() const {
    if (const auto* found = std::get_if<Assistant>(&value_)) {
        return std::string(found->displayName());
    }
    const std::string_view trimmed = trimmingSpacesAndNewlines(std::get<std::string>(value_));
    return trimmed.empty() ? std::string("Other assistant") : std::string(trimmed);
}

nlohmann::json ConnectionName::toJson() const {
    if (const auto* found = std::get_if<Assistant>(&value_)) {
        return {{"assistant", std::string(found->rawValue())}};
    }
    return {{"other", std::get<std::string>(value_)}};
}

ConnectionName ConnectionName::decode(const nlohmann::json& json) {
    const JsonReader reader(json, "ConnectionName");
    std::optional<std::string> assistantID = reader.optionalString("assistant");
    std::optional<std::string> text = reader.optionalString("other");
    if (assistantID.has_value() == text.has_value()) {
        throw DecodingError("a connection name is exactly one of \"assistant\" or \"other\"");
    }
    if (assistantID) {
        const auto found = Assistant::fromRawValue(*assistantID);
        if (!found) {
            throw DecodingError("no assistant has the id \"" + *assistantID + "\"");
        }
        return ConnectionName(*found);
    }
    return ConnectionName(*std::move(text));
}

} // namespace quorvel
