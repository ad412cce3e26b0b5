#include "QuorvelCore/Maps/MapsAccessError.h"

#include "QuorvelCore/Support/InWords.h"
#include "QuorvelCore/Support/SystemReach.h"
#include "QuorvelCore/Support/UnicodeText.h"

#include <algorithm>

namespace quorvel {

MapsAccessError::MapsAccessError(Case kind, std::string detail, std::string sentence)
    : CaseError(kind, std::move(detail), std::move(sentence)) {}

MapsAccessError MapsAccessError::noSuchPlace(std::string name) {
    // The example never repeats the name that just failed.
    const std::string_view example =
        unicode::searchFolded(name) == unicode::searchFolded("Borough Market, London")
            ? "Tower Bridge, London"
            : "Borough Market, London";
    MapsAccessError error(Case::noSuchPlace, {},
                          "Maps could not find anywhere called \"" + name + "\". Try a fuller name, e.g. \"" +
                              std::string(example) + "\".");
    error.place_ = std::move(name);
    return error;
}

MapsAccessError MapsAccessError::noSuchPlace(std::string name, const std::vector<std::string>& knownPlaces) {
    const std::string folded = unicode::searchFolded(name);
    const auto known = std::find_if(knownPlaces.begin(), knownPlaces.end(), [&](const std::string& place) {
        return unicode::searchFolded(place) != folded;
    });
    std::string sentence = "Maps could not find anywhere called \"" + name + "\"";
    sentence += known == knownPlaces.end() ? "; this map holds no places."
                                           : ". Try a place it knows, e.g. \"" + *known + "\".";
    MapsAccessError error(Case::noSuchPlace, {}, std::move(sentence));
    error.place_ = std::move(name);
    return error;
}

MapsAccessError MapsAccessError::noRoute(std::string from, std::string to, TravelMode mode) {
    MapsAccessError error(Case::noRoute, {},
                          "Maps has no " + std::string(mode.rawValue()) + " route from \"" + from +
                              "\" to \"" + to + "\".");
    error.from_ = std::move(from);
    error.to_ = std::move(to);
    error.mode_ = mode;
    return error;
}

MapsAccessError MapsAccessError::noRoute(std::string from, std::string to, TravelMode mode,
                                         const std::vector<TravelMode>& modesWithARoute) {
    MapsAccessError error = noRoute(std::move(from), std::move(to), mode);
    std::string sentence = error.what();
    sentence.pop_back();
    if (modesWithARoute.empty()) {
        sentence += ", and no route by any other mode either.";
    } else {
        std::vector<std::string> routes;
        for (TravelMode other : modesWithARoute) {
            routes.push_back("a " + std::string(other.rawValue()));
        }
        sentence += "; it has " + InWords::list(routes) + " route: ask with \"mode\": \"" +
                    std::string(modesWithARoute.front().rawValue()) + "\".";
    }
    MapsAccessError told(Case::noRoute, {}, std::move(sentence));
    told.from_ = std::move(error.from_);
    told.to_ = std::move(error.to_);
    told.mode_ = mode;
    return told;
}

MapsAccessError MapsAccessError::searchFailed(std::string detail) {
    std::string sentence = "Maps could not answer: " + detail;
    return MapsAccessError(Case::searchFailed, std::move(detail), std::move(sentence));
}

MapsAccessError MapsAccessError::unreachable() {
    return MapsAccessError(Case::unreachable, {}, SystemReach::cannotReach("Maps"));
}

bool MapsAccessError::operator==(const MapsAccessError& other) const {
    return sameCase(other) && place_ == other.place_ && from_ == other.from_ && to_ == other.to_ &&
           mode_ == other.mode_;
}

} // namespace quorvel
