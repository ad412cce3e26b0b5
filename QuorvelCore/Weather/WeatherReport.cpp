#include "QuorvelCore/Weather/WeatherReport.h"

#include <nlohmann/json.hpp>

namespace quorvel {

void WeatherConditions::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("asOf", asOf);
    w.field("feelsLikeCelsius", feelsLikeCelsius);
    w.field("humidityPercent", humidityPercent);
    w.field("summary", summary);
    w.field("temperatureCelsius", temperatureCelsius);
    w.field("windSpeedKph", windSpeedKph);
    w.endObject();
}

WeatherConditions WeatherConditions::decode(const nlohmann::json& json) {
    JsonReader r(json, "WeatherConditions");
    return WeatherConditions{r.instant("asOf"),
                             r.string("summary"),
                             r.number("temperatureCelsius"),
                             r.number("feelsLikeCelsius"),
                             r.integer("humidityPercent"),
                             r.number("windSpeedKph")};
}

void WeatherDay::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("date", date);
    w.field("highCelsius", highCelsius);
    w.field("lowCelsius", lowCelsius);
    w.field("precipitationChancePercent", precipitationChancePercent);
    w.field("summary", summary);
    w.endObject();
}

WeatherDay WeatherDay::decode(const nlohmann::json& json) {
    JsonReader r(json, "WeatherDay");
    return WeatherDay{r.string("date"), r.string("summary"), r.number("highCelsius"), r.number("lowCelsius"),
                      r.integer("precipitationChancePercent")};
}

void WeatherReport::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("conditions", conditions);
    w.field("days", days);
    w.field("place", place);
    w.endObject();
}

WeatherReport WeatherReport::decode(const nlohmann::json& json) {
    JsonReader r(json, "WeatherReport");
    return WeatherReport{r.string("place"), r.record<WeatherConditions>("conditions"),
                         r.records<WeatherDay>("days")};
}

} // namespace quorvel
