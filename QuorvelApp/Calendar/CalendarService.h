#pragma once

#include "QuorvelApp/Calendar/CalendarAdapter.h"
#include "QuorvelCore/Calendar/EventDraft.h"
#include "QuorvelCore/Calendar/EventPatch.h"
#include "QuorvelCore/Support/Instant.h"

#include <memory>
#include <optional>
#include <string>

namespace quorvel {

/// Answers the four calendar tools over one adapter. Every method reads the process's current time zone when
/// it runs, writes the answer's instants in it and returns the answer's JSON text; errors of the day range,
/// the adapter and the encoding are thrown unchanged. Keeps no state between calls; safe to call from several
/// threads.
class CalendarService {
public:
    /// `fixedNow`, when given, stands for the current moment (fixture runs).
    explicit CalendarService(std::shared_ptr<CalendarAdapter> adapter,
                             std::optional<Instant> fixedNow = std::nullopt);

    /// `calendar_today`: the events that overlap the local day holding now, by start.
    std::string todayEventsJSON();
    /// `calendar_events`: the events that overlap the days `fromDay` to `toDay` (YYYY-MM-DD), by start.
    std::string eventsJSON(const std::string& fromDay, const std::optional<std::string>& toDay);
    /// `calendar_create_event`.
    std::string createEventJSON(const EventDraft& draft);
    /// `calendar_update_event`.
    std::string updateEventJSON(const EventPatch& patch);

    const std::optional<Instant>& fixedNow() const { return fixedNow_; }

    /// Why this system gives no way to reach the app; nothing when it may be reached.
    std::optional<std::string> unreachable() const { return adapter_->unreachable(); }

private:
    std::shared_ptr<CalendarAdapter> adapter_;
    std::optional<Instant> fixedNow_;
};

} // namespace quorvel
