// The answers of the calendar tools.
#pragma once

#include "QuorvelCore/Calendar/EventSummary.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

/// The answer of `calendar_today`.
struct TodayEventsResponse {
    std::string date;
    std::string timezone;
    std::int64_t count = 0;
    std::vector<EventSummary> events;

    TodayEventsResponse(std::string date, std::string timezone, std::vector<EventSummary> events);
    void encode(JsonWriter& writer) const;
    static TodayEventsResponse decode(const nlohmann::json& json);
    bool operator==(const TodayEventsResponse&) const = default;
};

/// The answer of `calendar_events`.
struct EventsRangeResponse {
    std::string from;
    std::string to;
    std::string timezone;
    std::int64_t count = 0;
    std::vector<EventSummary> events;

    EventsRangeResponse(std::string from, std::string to, std::string timezone,
                        std::vector<EventSummary> events);
    void encode(JsonWriter& writer) const;
    static EventsRangeResponse decode(const nlohmann::json& json);
    bool operator==(const EventsRangeResponse&) const = default;
};

/// The answer of `calendar_create_event`.
struct EventCreatedResponse {
    EventSummary created;
    std::string timezone;

    void encode(JsonWriter& writer) const;
    static EventCreatedResponse decode(const nlohmann::json& json);
    bool operator==(const EventCreatedResponse&) const = default;
};

/// The answer of `calendar_update_event`.
struct EventUpdatedResponse {
    EventSummary updated;
    std::string timezone;

    void encode(JsonWriter& writer) const;
    static EventUpdatedResponse decode(const nlohmann::json& json);
    bool operator==(const EventUpdatedResponse&) const = default;
};

} // namespace quorvel
