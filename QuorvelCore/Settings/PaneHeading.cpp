#include "QuorvelCore/Settings/PaneHeading.h"

namespace quorvel::PaneHeading {

std::string assistantsSummary(std::int64_t connected) {
    return std::to_string(connected) + " connected";
}

std::string appRowLine(std::int64_t toolCount, bool isOn, bool answering) {
    const std::string count = toolCount == 1 ? "1 tool" : std::to_string(toolCount) + " tools";
    if (!isOn) {
        return count + " \u00b7 off";
    }
    return count + (answering ? " available" : " \u00b7 waiting for permission");
}

} // namespace quorvel::PaneHeading
