#include "QuorvelCore/Maps/TravelMode.h"

#include "QuorvelCore/Support/InWords.h"
#include "QuorvelCore/Support/UnicodeText.h"

#include <vector>

namespace quorvel {
namespace {

std::string describe(const std::string& raw) {
    std::vector<std::string> modes;
    for (TravelMode mode : TravelMode::allCases()) {
        modes.push_back("\"" + std::string(mode.rawValue()) + "\"");
    }
    return "\"" + raw + "\" is not a travel mode; use " + InWords::list(modes, InWords::Joined::oneOf) + ".";
}

} // namespace

const std::array<TravelMode, 2>& TravelMode::allCases() {
    static const std::array<TravelMode, 2> cases{driving, walking};
    return cases;
}

std::string_view TravelMode::rawValue() const {
    return value_ == driving ? "driving" : "walking";
}

std::optional<TravelMode> TravelMode::fromRawValue(std::string_view raw) {
    for (TravelMode mode : allCases()) {
        if (mode.rawValue() == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

TravelMode TravelMode::parse(const std::optional<std::string>& text) {
    if (!text || text->empty()) {
        return driving;
    }
    if (auto mode = fromRawValue(unicode::lowercased(*text))) {
        return *mode;
    }
    throw TravelModeError(*text);
}

TravelModeError::TravelModeError(std::string raw)
    : Error(describe(raw))
    , raw_(std::move(raw)) {}

} // namespace quorvel
