#pragma once

#include "QuorvelApp/Calendar/CalendarAdapter.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel {

/// The calendar adapter of fake runs: the events of "calendar/events.json", plus everything created or
/// changed since, kept in memory for the life of the process (nothing is written back). Its calendars are
/// "Personal" and those the file's events name; no other can be created. One instance serves every session;
/// operations run one at a time.
class FixtureCalendarAdapter final : public CalendarAdapter {
public:
    static constexpr const char* defaultCalendar = "Personal";
    static constexpr const char* createdIdPrefix = "evt-created-";

    /// Reads the events file under `fixtureDirectory`; throws `FixtureError`.
    explicit FixtureCalendarAdapter(const std::filesystem::path& fixtureDirectory);

    /// The stored events that overlap [start, end) strictly, in stored order.
    std::vector<EventSummary> events(Instant start, Instant end) override;
    /// Appends an event with the id "evt-created-N" (N counting this adapter's creations from 1), in the
    /// draft's calendar or "Personal"; `noSuchCalendar` when the draft names none of the calendars (nothing
    /// is stored then).
    EventSummary createEvent(const EventDraft& draft) override;
    /// Changes the first event with the patch's id in place; `noSuchEvent` when none has it,
    /// `noSuchCalendar` when the patch names none of the calendars, `endsBeforeStart` when the changed event
    /// would end before it starts (nothing changes then).
    EventSummary updateEvent(const EventPatch& patch) override;

private:
    /// The title of the calendar `name` stands for, as stored; `noSuchCalendar` when there is none.
    const std::string& calendarNamed(const std::string& name) const;

    std::mutex mutex_;
    std::vector<EventSummary> allEvents_;
    /// The store's calendars, fixed at start: events can only be put into these.
    std::vector<std::string> calendars_;
    std::int64_t createdCount_ = 0;
};

} // namespace quorvel
