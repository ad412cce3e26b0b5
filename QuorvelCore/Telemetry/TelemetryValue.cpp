#include "QuorvelCore/Telemetry/TelemetryValue.h"

namespace quorvel {

std::optional<std::string> TelemetryValue::textValue() const {
    if (const auto* text = std::get_if<std::string>(&value_)) {
        return *text;
    }
    return std::nullopt;
}

std::optional<bool> TelemetryValue::flagValue() const {
    if (const auto* flag = std::get_if<bool>(&value_)) {
        return *flag;
    }
    return std::nullopt;
}

} // namespace quorvel
