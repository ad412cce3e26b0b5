#pragma once

#include "QuorvelApp/Maps/MapsAdapter.h"
#include "QuorvelCore/Encoding/JsonReader.h"
#include "QuorvelCore/Maps/MapsAccessError.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// The maps adapter of fake runs: the places of "maps/places.json" and the routes of "maps/routes.json",
/// fixed at construction. A place is named by its name, else by its address, in both tools; names, addresses
/// and route ends are compared in lower case; `near` lists and keywords as written against the lower-cased
/// argument; a route's mode exactly.
class FixtureMapsAdapter final : public MapsAdapter {
public:
    /// One place of the places file.
    struct Record {
        std::string name;
        std::optional<std::string> category;
        std::optional<std::string> address;
        double latitude = 0;
        double longitude = 0;
        std::optional<std::string> phone;
        std::optional<std::string> url;
        /// Lower-case names of the places this one counts as near.
        std::vector<std::string> near;
        /// Lower-case words a search may match.
        std::vector<std::string> keywords;

        PlaceSummary summary() const;
        static Record decode(const nlohmann::json& json);
        bool operator==(const Record&) const = default;
    };

    /// One route of the routes file.
    struct RouteRecord {
        std::string from;
        std::string to;
        /// "driving" or "walking".
        std::string mode;
        std::int64_t distanceMeters = 0;
        std::int64_t expectedTravelSeconds = 0;
        std::vector<RouteStep> steps;

        static RouteRecord decode(const nlohmann::json& json);
        bool operator==(const RouteRecord&) const = default;
    };

    /// Reads the places file, then the routes file, under `fixtureDirectory`; throws `FixtureError`.
    explicit FixtureMapsAdapter(const std::filesystem::path& fixtureDirectory);

    /// Up to `limit` places near the anchor `near` whose name or a keyword holds `query`, in file order:
    /// those whose `near` lists the anchor or the name of the place it names, and that place itself.
    /// `noSuchPlace` with `near` when no place is near it, its hint the first place of the file (that is not
    /// `near` again), which every lookup finds.
    std::vector<PlaceSummary> searchPlaces(const std::string& query, const std::string& near,
                                           std::int64_t limit) override;
    /// The first route between the two named places in `mode`, its ends taken from the places file.
    /// `noSuchPlace` for an unknown end (the origin first), `noRoute` when no route fits.
    RouteSummary directions(const std::string& from, const std::string& to, TravelMode mode) override;

private:
    /// The first place named `loweredName`, else the first whose address it is; null for none.
    const Record* placeNamed(const std::string& loweredName) const;
    /// `noSuchPlace` for `name`, its hint one of this map's places.
    MapsAccessError noSuchPlace(const std::string& name) const;

    const std::vector<Record> places_;
    const std::vector<RouteRecord> routes_;
};

} // namespace quorvel
