#include "QuorvelApp/Calendar/CalendarService.h"

#include "QuorvelCore/Calendar/CalendarResponses.h"
#include "QuorvelCore/Calendar/DayRange.h"
#include "QuorvelCore/Calendar/LocalCalendar.h"
#include "QuorvelCore/Calendar/TodayWindow.h"
#include "QuorvelCore/Encoding/ResponseEncoding.h"

#include <algorithm>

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

Instant currentMoment() {
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

} // namespace

CalendarService::CalendarService(std::shared_ptr<CalendarAdapter> adapter, std::optional<Instant> fixedNow)
    : adapter_(std::move(adapter))
    , fixedNow_(fixedNow) {}

std::string CalendarService::todayEventsJSON() {
    Instant now = fixedNow_.value_or(currentMoment());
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
    EventSummary created = adapter_->createEvent(draft);
    TimeZone zone = TimeZone::current();
    return ResponseEncoding::encode(EventCreatedResponse{std::move(created), zone.identifier()}, zone);
}

std::string CalendarService::updateEventJSON(const EventPatch& patch) {
    EventSummary updated = adapter_->updateEvent(patch);
    TimeZone zone = TimeZone::current();
    return ResponseEncoding::encode(EventUpdatedResponse{std::move(updated), zone.identifier()}, zone);
}

} // namespace quorvel
