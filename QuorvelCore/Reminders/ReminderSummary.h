#pragma once

#include "QuorvelCore/Encoding/JsonReader.h"
#include "QuorvelCore/Encoding/JsonWriter.h"
#include "QuorvelCore/Support/Instant.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

/// One reminder, as every reminders adapter reports it.
struct ReminderSummary {
    std::string id;
    std::string list;
    std::string title;
    std::optional<std::string> notes;
    std::optional<Instant> due;
    bool completed = false;
    /// 0 for none; 1 (highest) to 9 (lowest) on the iCalendar scale.
    std::int64_t priority = 0;

    void encode(JsonWriter& writer) const;
    static ReminderSummary decode(const nlohmann::json& json);
    bool operator==(const ReminderSummary&) const = default;
};

} // namespace quorvel
