// The four calendar tools over one adapter.
#include "QuorvelApp/Calendar/CalendarService.h"

#include "QuorvelCore/Calendar/CalendarAccessError.h"
#include "QuorvelCore/Calendar/CalendarResponses.h"
#include "QuorvelCore/Calendar/DayRange.h"
#include "QuorvelCore/Calendar/LocalCalendar.h"
#include "QuorvelCore/Calendar/TodayWindow.h"
#include "QuorvelCore/Encoding/ResponseEncoding.h"
#include "QuorvelCore/Tools/ToolArgumentError.h"

#include <algorithm>
#include <string_view>

namespace quorvel {
namespace {

/// The events that overlap the span, earliest start first; equal starts keep the adapter's order.
template <typename Span>
std::vector<EventSummary> overlapping(std::vector<EventSummary> events, const Span& span) {
    std::erase_if(events, [&](const EventSummary& event) { return !span.overlaps(event.start, event.end); });
    std::stable_sort(events.begin(), events.end(),
                     [](const EventSummary& a, const EventSummary& b) { return a.start < b.start; });
    return events;
}

/// Refuses an instant the answer could not write so that it reads back (its year in UTC or in `zone` outside
/// 1...9999), in the words the tools' instant reader uses, quoting the instant as the answer would write it.
void requireWritable(const std::optional<Instant>& instant, std::string_view key, const TimeZone& zone) {
    if (instant && !iso8601::writable(*instant, zone)) {
        throw ToolArgumentError::notAnInstant(iso8601::format(*instant, zone), key);
    }
}

} // namespace

CalendarService::CalendarService(std::shared_ptr<CalendarAdapter> adapter, std::optional<Instant> fixedNow)
    : adapter_(std::move(adapter))
    , fixedNow_(fixedNow) {}

std::string CalendarService::todayEventsJSON() {
    Instant now = fixedNow_.value_or(currentInstant());
    LocalCalendar calendar = LocalCalendar::current();
    TodayWindow window(now, calendar);
    auto events = overlapping(adapter_->events(window.start, window.end), window);
    const TimeZone& zone = calendar.timeZone();
    TodayEventsResponse response(ResponseEncoding::dayString(now, zone), zone.identifier(),
                                 std::move(events));
    return ResponseEncoding::encode(response, zone);
}

std::string CalendarService::eventsJSON(const std::string& fromDay, const std::optional<std::string>& toDay) {
    LocalCalendar calendar = LocalCalendar::current();
    DayRange range(fromDay, toDay, calendar);
    auto events = overlapping(adapter_->events(range.start, range.end), range);
    const TimeZone& zone = calendar.timeZone();
    EventsRangeResponse response(range.fromDay, range.toDay, zone.identifier(), std::move(events));
    return ResponseEncoding::encode(response, zone);
}

std::string CalendarService::createEventJSON(const EventDraft& draft) {
    TimeZone zone = TimeZone::current();
    requireWritable(draft.start, "start", zone);
    requireWritable(draft.end, "end", zone);
    requireEndNotBeforeStart(draft.start, draft.end);
    EventSummary created = adapter_->createEvent(draft);
    return ResponseEncoding::encode(EventCreatedResponse{std::move(created), zone.identifier()}, zone);
}

std::string CalendarService::updateEventJSON(const EventPatch& patch) {
    TimeZone zone = TimeZone::current();
    requireWritable(patch.start, "start", zone);
    requireWritable(patch.end, "end", zone);
    // A patch with one end alone is judged by the adapter, against the event's other end.
    if (patch.start && patch.end) {
        requireEndNotBeforeStart(*patch.start, *patch.end);
    }
    EventSummary updated = adapter_->updateEvent(patch);
    return ResponseEncoding::encode(EventUpdatedResponse{std::move(updated), zone.identifier()}, zone);
}

} // namespace quorvel
