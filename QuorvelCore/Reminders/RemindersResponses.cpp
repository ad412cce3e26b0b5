#include "QuorvelCore/Reminders/RemindersResponses.h"

#include <nlohmann/json.hpp>

namespace quorvel {

RemindersListResponse::RemindersListResponse(std::optional<std::string> list, bool includesCompleted,
                                             std::vector<ReminderSummary> reminders)
    : list(std::move(list))
    , includesCompleted(includesCompleted)
    , count(static_cast<std::int64_t>(reminders.size()))
    , reminders(std::move(reminders)) {}

void RemindersListResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("count", count);
    w.field("includesCompleted", includesCompleted);
    w.field("list", list);
    w.field("reminders", reminders);
    w.endObject();
}

RemindersListResponse RemindersListResponse::decode(const nlohmann::json& json) {
    JsonReader r(json, "RemindersListResponse");
    RemindersListResponse response(r.optionalString("list"), r.boolean("includesCompleted"),
                                   r.records<ReminderSummary>("reminders"));
    response.count = r.integer("count");
    return response;
}

void ReminderCreatedResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("created", created);
    w.endObject();
}

ReminderCreatedResponse ReminderCreatedResponse::decode(const nlohmann::json& json) {
    return {JsonReader(json, "ReminderCreatedResponse").record<ReminderSummary>("created")};
}

void ReminderCompletedResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("completed", completed);
    w.endObject();
}

ReminderCompletedResponse ReminderCompletedResponse::decode(const nlohmann::json& json) {
    return {JsonReader(json, "ReminderCompletedResponse").record<ReminderSummary>("completed")};
}

} // namespace quorvel
