#pragma once

#include "QuorvelCore/AssistantIdentity/Assistant.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace quorvel {

/// Who holds an HTTP connection: one of the known assistants, or another client by the name it gave.
class ConnectionName {
public:
    static ConnectionName assistant(Assistant assistant) { return ConnectionName(assistant); }
    /// `text` is kept exactly as given (it may be empty).
    static ConnectionName other(std::string text) { return ConnectionName(std::move(text)); }

    /// The assistant of an `assistant` name; nothing for `other`.
    std::optional<Assistant> assistant() const;
    /// The text of an `other` name; nothing for `assistant`.
    std::optional<std::string> otherText() const;

    /// The assistant's display name; for another client its text without white space and line breaks at
    /// either end, or "Other assistant" when nothing is left.
    std::string displayName() const;

    /// An object with the one member "assistant" (the assistant's identifier) or "other" (the text as held).
    nlohmann::json toJson() const;
    /// Exactly one of the text members "assistant" and "other" (null counts as missing; other members are
    /// ignored); the assistant by its exact identifier. Throws `DecodingError`.
    static ConnectionName decode(const nlohmann::json& json);

    /// Same case and the same assistant, or exactly the same text.
    bool operator==(const ConnectionName&) const = default;

private:
    explicit ConnectionName(Assistant assistant)
        : value_(assistant) {}
    explicit ConnectionName(std::string text)
        : value_(std::move(text)) {}

    std::variant<Assistant, std::string> value_;
};

} // namespace quorvel

template <> struct std::hash<quorvel::ConnectionName> {
    std::size_t operator()(const quorvel::ConnectionName& name) const noexcept {
        if (const auto assistant = name.assistant()) {
            return std::hash<quorvel::Assistant>()(*assistant);
        }
        return std::hash<std::string>()(*name.otherText()) ^ 0x9e3779b97f4a7c15ULL;
    }
};
