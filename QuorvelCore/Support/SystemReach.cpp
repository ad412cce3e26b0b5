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

} // namespace quorvel::SystemReach
