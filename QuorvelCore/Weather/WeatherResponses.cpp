#include "QuorvelCore/Weather/WeatherResponses.h"

#include <nlohmann/json.hpp>

namespace quorvel {

void WeatherCurrentResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("conditions", conditions);
    w.field("place", place);
    w.field("requestedPlace", requestedPlace);
    w.field("timezone", timezone);
    w.endObject();
}

WeatherCurrentResponse WeatherCurrentResponse::decode(const nlohmann::json& json) {
    JsonReader r(json, "WeatherCurrentResponse");
    return WeatherCurrentResponse{r.string("requestedPlace"), r.string("place"), r.string("timezone"),
                                  r.record<WeatherConditions>("conditions")};
}

WeatherForecastResponse::WeatherForecastResponse(std::string requestedPlace, std::string place,
                                                 std::string timezone, std::int64_t requestedDays,
                                                 std::vector<WeatherDay> days)
    : requestedPlace(std::move(requestedPlace))
    , place(std::move(place))
    , timezone(std::move(timezone))
    , requestedDays(requestedDays)
    , count(static_cast<std::int64_t>(days.size()))
    , days(std::move(days)) {}

void WeatherForecastResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("count", count);
    w.field("days", days);
    w.field("place", place);
    w.field("requestedDays", requestedDays);
    w.field("requestedPlace", requestedPlace);
    w.field("timezone", timezone);
    w.endObject();
}

WeatherForecastResponse WeatherForecastResponse::decode(const nlohmann::json& json) {
    JsonReader r(json, "WeatherForecastResponse");
    WeatherForecastResponse response(r.string("requestedPlace"), r.string("place"), r.string("timezone"),
                                     r.integer("requestedDays"), r.records<WeatherDay>("days"));
    response.count = r.integer("count");
    return response;
}

} // namespace quorvel
