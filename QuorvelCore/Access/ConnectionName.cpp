#include "QuorvelCore/Access/ConnectionName.h"

#include "QuorvelCore/Support/NameTrimming.h"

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

} // namespace quorvel
