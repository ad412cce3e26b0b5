#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>

namespace quorvel {

/// One property value of an event: a text or a flag.
class TelemetryValue {
public:
    static TelemetryValue text(std::string value) { return TelemetryValue(std::move(value)); }
    static TelemetryValue flag(bool value) { return TelemetryValue(value); }

    bool isText() const { return std::holds_alternative<std::string>(value_); }
    /// The text; nothing for a flag.
    std::optional<std::string> textValue() const;
    /// The flag; nothing for a text.
    std::optional<bool> flagValue() const;

    /// Same case and same content.
    bool operator==(const TelemetryValue&) const = default;

private:
    explicit TelemetryValue(std::variant<std::string, bool> value)
        : value_(std::move(value)) {}
    std::variant<std::string, bool> value_;
};

/// An event's properties by name.
using TelemetryProperties = std::map<std::string, TelemetryValue, std::less<>>;

} // namespace quorvel
