#include "QuorvelCore/Maps/MapsResponses.h"

#include <nlohmann/json.hpp>

namespace quorvel {

PlacesResponse::PlacesResponse(std::string query, std::string near, std::vector<PlaceSummary> places)
    : query(std::move(query))
    , near(std::move(near))
    , count(static_cast<std::int64_t>(places.size()))
    , places(std::move(places)) {}

void PlacesResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("count", count);
    w.field("near", near);
    w.field("places", places);
    w.field("query", query);
    w.endObject();
}

PlacesResponse PlacesResponse::decode(const nlohmann::json& json) {
    JsonReader r(json, "PlacesResponse");
    PlacesResponse response(r.string("query"), r.string("near"), r.records<PlaceSummary>("places"));
    response.count = r.integer("count");
    return response;
}

DirectionsResponse::DirectionsResponse(std::string from, std::string to, TravelMode mode, RouteSummary route)
    : from(std::move(from))
    , to(std::move(to))
    , mode(mode.rawValue())
    , stepCount(static_cast<std::int64_t>(route.steps.size()))
    , route(std::move(route)) {}

void DirectionsResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("from", from);
    w.field("mode", mode);
    w.field("route", route);
    w.field("stepCount", stepCount);
    w.field("to", to);
    w.endObject();
}

DirectionsResponse DirectionsResponse::decode(const nlohmann::json& json) {
    JsonReader r(json, "DirectionsResponse");
    const std::string modeText = r.string("mode");
    auto mode = TravelMode::fromRawValue(modeText);
    if (!mode) {
        r.fail("mode", "is not a travel mode (\"" + modeText + "\")");
    }
    DirectionsResponse response(r.string("from"), r.string("to"), *mode, r.record<RouteSummary>("route"));
    response.stepCount = r.integer("stepCount");
    return response;
}

} // namespace quorvel
