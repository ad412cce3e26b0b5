#include "QuorvelCore/Support/SystemReach.h"

namespace quorvel::SystemReach {

std::string cannotReach(std::string_view appName, std::string_view reason) {
    std::string sentence = "Quorvel cannot reach " + std::string(appName) + " on this system";
    if (!reason.empty()) {
        sentence += ": ";
        sentence += reason;
    }
    return sentence + ".";
}

std::string askAgain(std::string_view appName) {
    return "Click the Quorvel icon in the system tray (or in the \"Quorvel status\" window where there is no "
           "tray), choose Settings, and switch " +
           std::string(appName) + " off and on again to ask once more.";
}

} // namespace quorvel::SystemReach
