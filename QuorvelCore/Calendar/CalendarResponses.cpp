#include "QuorvelCore/Calendar/CalendarResponses.h"

#include <nlohmann/json.hpp>

namespace quorvel {

TodayEventsResponse::TodayEventsResponse(std::string date, std::string timezone,
                                         std::vector<EventSummary> events)
    : date(std::move(date))
    , timezone(std::move(timezone))
    , count(static_cast<std::int64_t>(events.size()))
    , events(std::move(events)) {}

void TodayEventsResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("count", count);
    w.field("date", date);
    w.field("events", events);
    w.field("timezone", timezone);
    w.endObject();
}

TodayEventsResponse TodayEventsResponse::decode(const nlohmann::json& json) {
    JsonReader r(json, "TodayEventsResponse");
    TodayEventsResponse response(r.string("date"), r.string("timezone"), r.records<EventSummary>("events"));
    response.count = r.integer("count");
    return response;
}

EventsRangeResponse::EventsRangeResponse(std::string from, std::string to, std::string timezone,
                                         std::vector<EventSummary> events)
    : from(std::move(from))
    , to(std::move(to))
    , timezone(std::move(timezone))
    , count(static_cast<std::int64_t>(events.size()))
    , events(std::move(events)) {}

void EventsRangeResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("count", count);
    w.field("events", events);
    w.field("from", from);
    w.field("timezone", timezone);
    w.field("to", to);
    w.endObject();
}

EventsRangeResponse EventsRangeResponse::decode(const nlohmann::json& json) {
    JsonReader r(json, "EventsRangeResponse");
    EventsRangeResponse response(r.string("from"), r.string("to"), r.string("timezone"),
                                 r.records<EventSummary>("events"));
    response.count = r.integer("count");
    return response;
}

void EventCreatedResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("created", created);
    w.field("timezone", timezone);
    w.endObject();
}

EventCreatedResponse EventCreatedResponse::decode(const nlohmann::json& json) {
    JsonReader r(json, "EventCreatedResponse");
    return {r.record<EventSummary>("created"), r.string("timezone")};
}

void EventUpdatedResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("timezone", timezone);
    w.field("updated", updated);
    w.endObject();
}

EventUpdatedResponse EventUpdatedResponse::decode(const nlohmann::json& json) {
    JsonReader r(json, "EventUpdatedResponse");
    return {r.record<EventSummary>("updated"), r.string("timezone")};
}

} // namespace quorvel
