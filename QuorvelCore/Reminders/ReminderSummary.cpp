#include "QuorvelCore/Reminders/ReminderSummary.h"

#include <nlohmann/json.hpp>

namespace quorvel {

void ReminderSummary::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("completed", completed);
    w.field("due", due);
    w.field("id", id);
    w.field("list", list);
    w.field("notes", notes);
    w.field("priority", priority);
    w.field("title", title);
    w.endObject();
}

ReminderSummary ReminderSummary::decode(const nlohmann::json& json) {
    JsonReader r(json, "ReminderSummary");
    return ReminderSummary{
        r.string("id"),           r.string("list"),       r.string("title"),    r.optionalString("notes"),
        r.optionalInstant("due"), r.boolean("completed"), r.integer("priority")};
}

} // namespace quorvel
