#include "QuorvelCore/Calendar/EventSummary.h"

#include <nlohmann/json.hpp>

namespace quorvel {

void EventSummary::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("calendar", calendar);
    w.field("end", end);
    w.field("id", id);
    w.field("isAllDay", isAllDay);
    w.field("location", location);
    w.field("notes", notes);
    w.field("start", start);
    w.field("title", title);
    w.endObject();
}

EventSummary EventSummary::decode(const nlohmann::json& json) {
    JsonReader r(json, "EventSummary");
    return EventSummary{r.optionalString("id"),       r.string("title"),        r.string("calendar"),
                        r.instant("start"),           r.instant("end"),         r.boolean("isAllDay"),
                        r.optionalString("location"), r.optionalString("notes")};
}

} // namespace quorvel
