/*
 * Answers place searches and directions from two lists loaded at construction. `placeNamed` is the
 * shared lookup: a search's anchor, both ends of a request and both ends of each stored route go
 * through it, so a place's name and its address lead to the same record and can be compared by
 * pointer. Those pointers stay valid because the lists are const. Callers lower-case the text
 * before the lookup.
 */
#include "QuorvelApp/Fixtures/FixtureMapsAdapter.h"

#include "QuorvelApp/Fixtures/FixtureLoader.h"
#include "QuorvelApp/Fixtures/FixtureText.h"

#include <algorithm>

namespace quorvel {

PlaceSummary FixtureMapsAdapter::Record::summary() const {
    return PlaceSummary{name, category, address, latitude, longitude, phone, url};
}

FixtureMapsAdapter::Record FixtureMapsAdapter::Record::decode(const nlohmann::json& json) {
    JsonReader r(json, "FixtureMapsAdapter.Record");
    // The values are positional and must follow the struct's field order; swapping two of the same
    // type, such as latitude and longitude, would still compile.
    return Record{r.string("name"),
                  r.optionalString("category"),
                  r.optionalString("address"),
                  r.number("latitude"),
                  r.number("longitude"),
                  r.optionalString("phone"),
                  r.optionalString("url"),
                  r.strings("near"),
                  r.strings("keywords")};
}

FixtureMapsAdapter::RouteRecord FixtureMapsAdapter::RouteRecord::decode(const nlohmann::json& json) {
    JsonReader r(json, "FixtureMapsAdapter.RouteRecord");
    return RouteRecord{r.string("from"),
                       r.string("to"),
                       r.string("mode"),
                       r.integer("distanceMeters"),
                       r.integer("expectedTravelSeconds"),
                       r.records<RouteStep>("steps")};
}

// Members are initialised in declaration order, so if both files are bad the error names the
// places file.
FixtureMapsAdapter::FixtureMapsAdapter(const std::filesystem::path& fixtureDirectory)
    : places_(loadFixture<std::vector<Record>>(fixtureDirectory, "maps", "places.json"))
    , routes_(loadFixture<std::vector<RouteRecord>>(fixtureDirectory, "maps", "routes.json")) {}

// Two passes let a name anywhere in the file win over an address earlier in it: if the first place
// has the address "Harbour" and the second the name "Harbour", "harbour" finds the second.
const FixtureMapsAdapter::Record* FixtureMapsAdapter::placeNamed(const std::string& loweredName) const {
    for (const Record& place : places_) {
        if (FixtureText::same(unicode::lowercased(place.name), loweredName)) {
            return &place;
        }
    }
    for (const Record& place : places_) {
        if (place.address && FixtureText::same(unicode::lowercased(*place.address), loweredName)) {
            return &place;
        }
    }
    return nullptr;
}

MapsAccessError FixtureMapsAdapter::noSuchPlace(const std::string& name) const {
    std::vector<std::string> names;
    names.reserve(places_.size());
    for (const Record& place : places_) {
        names.push_back(place.name);
    }
    return MapsAccessError::noSuchPlace(name, names);
}

std::vector<PlaceSummary> FixtureMapsAdapter::searchPlaces(const std::string& query, const std::string& near,
                                                           std::int64_t limit) {
    const std::string anchor = unicode::lowercased(near);
    // An anchor that names a place stands for it, by its name or its address, as a route's end does.
    const Record* anchorPlace = placeNamed(anchor);
    // `near` lists hold names, while the anchor may be an address. If "1 Quay St" is the address
    // of "Ferry Hall", the lists are checked for both "1 quay st" and "ferry hall".
    const std::string anchorName = anchorPlace ? unicode::lowercased(anchorPlace->name) : anchor;
    std::vector<const Record*> nearby;
    for (const Record& place : places_) {
        // An anchor that names no place leaves `anchorPlace` null, which no element's address
        // equals, yet it can still match through the `near` lists.
        if (&place == anchorPlace || FixtureText::listed(place.near, anchor) ||
            FixtureText::listed(place.near, anchorName)) {
            nearby.push_back(&place);
        }
    }
    // Thrown before the query is considered: an anchor with nothing near it is an error, a query
    // without matches gives an empty result.
    if (nearby.empty()) {
        throw noSuchPlace(near);
    }
    const std::string needle = unicode::lowercased(query);
    // Clamped before the cast, as a limit of -1 would otherwise become a huge unsigned count.
    const auto wanted = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
    std::vector<PlaceSummary> found;
    for (const Record* place : nearby) {
        if (found.size() >= wanted) {
            break;
        }
        const bool keywordMatches =
            std::any_of(place->keywords.begin(), place->keywords.end(), [&](const std::string& keyword) {
                return unicode::containsCharacters(keyword, needle);
            });
        if (keywordMatches || unicode::containsCharacters(unicode::lowercased(place->name), needle)) {
            found.push_back(place->summary());
        }
    }
    return found;
}

RouteSummary FixtureMapsAdapter::directions(const std::string& from, const std::string& to, TravelMode mode) {
    const std::string origin = unicode::lowercased(from);
    const std::string destination = unicode::lowercased(to);
    const Record* originPlace = placeNamed(origin);
    if (originPlace == nullptr) {
        // The error carries the caller's own spelling, not the lower-cased one.
        throw noSuchPlace(from);
    }
    const Record* destinationPlace = placeNamed(destination);
    if (destinationPlace == nullptr) {
        throw noSuchPlace(to);
    }
    // A route's ends name places as the arguments do, so either names a place by its name or its address.
    for (const RouteRecord& route : routes_) {
        // A route end that names no place gives null and never equals the ends found above, so
        // that route is passed over. Direction counts: a route from A to B does not answer a
        // request from B to A.
        if (placeNamed(unicode::lowercased(route.from)) == originPlace &&
            placeNamed(unicode::lowercased(route.to)) == destinationPlace && route.mode == mode.rawValue()) {
            return RouteSummary{originPlace->summary(), destinationPlace->summary(), route.distanceMeters,
                                route.expectedTravelSeconds, route.steps};
        }
    }
    throw MapsAccessError::noRoute(from, to, mode);
}

} // namespace quorvel
