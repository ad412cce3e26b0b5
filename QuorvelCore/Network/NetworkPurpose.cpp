#include "QuorvelCore/Network/NetworkPurpose.h"

namespace quorvel {

std::optional<NetworkPurpose> NetworkPurpose::fromRawValue(std::string_view raw) {
    for (NetworkPurpose purpose : allCases()) {
        if (purpose.rawValue() == raw) {
            return purpose;
        }
    }
    return std::nullopt;
}

const std::array<NetworkPurpose, 3>& NetworkPurpose::allCases() {
    static constexpr std::array<NetworkPurpose, 3> cases{update, telemetry, weather};
    return cases;
}

std::string_view NetworkPurpose::rawValue() const {
    switch (value_) {
    case update:
        return "update";
    case telemetry:
        return "telemetry";
    case weather:
        return "weather";
    }
    return {};
}

} // namespace quorvel
