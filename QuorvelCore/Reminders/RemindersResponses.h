// The answers of the reminders tools.
#pragma once

#include "QuorvelCore/Reminders/ReminderSummary.h"

#include <vector>

namespace quorvel {

/// The answer of `reminders_list`.
struct RemindersListResponse {
    std::optional<std::string> list;
    bool includesCompleted = false;
    std::int64_t count = 0;
    std::vector<ReminderSummary> reminders;

    RemindersListResponse(std::optional<std::string> list, bool includesCompleted,
                          std::vector<ReminderSummary> reminders);
    void encode(JsonWriter& writer) const;
    static RemindersListResponse decode(const nlohmann::json& json);
    bool operator==(const RemindersListResponse&) const = default;
};

/// The answer of `reminders_create`.
struct ReminderCreatedResponse {
    ReminderSummary created;

    void encode(JsonWriter& writer) const;
    static ReminderCreatedResponse decode(const nlohmann::json& json);
    bool operator==(const ReminderCreatedResponse&) const = default;
};

/// The answer of `reminders_complete`.
struct ReminderCompletedResponse {
    ReminderSummary completed;

    void encode(JsonWriter& writer) const;
    static ReminderCompletedResponse decode(const nlohmann::json& json);
    bool operator==(const ReminderCompletedResponse&) const = default;
};

} // namespace quorvel
