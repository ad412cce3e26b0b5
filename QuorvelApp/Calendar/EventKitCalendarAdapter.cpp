#include "QuorvelApp/Calendar/EventKitCalendarAdapter.h"

#include "QuorvelCore/Calendar/CalendarAccessError.h"
#include "QuorvelCore/Support/UnicodeText.h"

namespace quorvel {

using platform::EventKitAuthorizationStatus;
using platform::EventKitEntityType;

EventKitCalendarAdapter::EventKitCalendarAdapter(std::shared_ptr<platform::EventStore> store)
    : store_(std::move(store)) {}

void EventKitCalendarAdapter::ensureFullAccess() {
    if (!store_->reachable()) {
        throw CalendarAccessError::unreachable();
    }
    EventKitAuthorizationStatus status = store_->authorizationStatus(EventKitEntityType::event);
    switch (status.value()) {
    case EventKitAuthorizationStatus::fullAccess:
        return;
    case EventKitAuthorizationStatus::notDetermined: {
        // The system's prompt is up until the user answers; no lock is held while waiting.
        platform::EventKitAccessAnswer answer = store_->requestFullAccess(EventKitEntityType::event);
        if (answer.error) {
            throw *answer.error;
        }
        if (!answer.granted) {
            throw CalendarAccessError::denied();
        }
        return;
    }
    case EventKitAuthorizationStatus::writeOnly:
        throw CalendarAccessError::writeOnly();
    case EventKitAuthorizationStatus::restricted:
    case EventKitAuthorizationStatus::denied:
        break;
    }
    throw CalendarAccessError::denied();
}

EventSummary EventKitCalendarAdapter::summary(const platform::EventKitEvent& event) {
    return EventSummary{event.eventIdentifier,
                        event.title.value_or("(untitled)"),
                        event.calendar ? event.calendar->title : std::string("(unknown calendar)"),
                        event.startDate,
                        event.endDate,
                        event.isAllDay,
                        event.location,
                        event.notes};
}

platform::EventKitCalendar EventKitCalendarAdapter::namedCalendar(const std::string& name) {
    std::vector<std::string> titles;
    for (const auto& calendar : store_->calendars(EventKitEntityType::event)) {
        if (unicode::compareText(calendar.title, name) == 0) {
            return calendar;
        }
        titles.push_back(calendar.title);
    }
    throw CalendarAccessError::noSuchCalendar(name, std::move(titles));
}

void EventKitCalendarAdapter::save(platform::EventKitEvent& event) {
    if (auto error = store_->saveEvent(event, platform::EventKitSpan::thisEvent)) {
        throw CalendarAccessError::saveFailed(error->what());
    }
}

std::vector<EventSummary> EventKitCalendarAdapter::events(Instant start, Instant end) {
    ensureFullAccess();
    std::lock_guard lock(mutex_);
    std::vector<EventSummary> summaries;
    for (const auto& event : store_->events(start, end)) {
        summaries.push_back(summary(event));
    }
    return summaries;
}

EventSummary EventKitCalendarAdapter::createEvent(const EventDraft& draft) {
    ensureFullAccess();
    std::lock_guard lock(mutex_);
    platform::EventKitEvent event;
    event.title = draft.title;
    event.startDate = draft.start;
    event.endDate = draft.end;
    event.isAllDay = draft.isAllDay;
    event.location = draft.location;
    event.notes = draft.notes;
    // Without a default calendar the event has none and the save reports it.
    event.calendar = draft.calendar ? std::optional(namedCalendar(*draft.calendar))
                                    : store_->defaultCalendarForNewEvents();
    save(event);
    return summary(event);
}

EventSummary EventKitCalendarAdapter::updateEvent(const EventPatch& patch) {
    ensureFullAccess();
    std::lock_guard lock(mutex_);
    std::optional<platform::EventKitEvent> found = store_->event(patch.id);
    if (!found) {
        throw CalendarAccessError::noSuchEvent(patch.id);
    }
    platform::EventKitEvent event = std::move(*found);
    if (patch.title) {
        event.title = *patch.title;
    }
    if (patch.start) {
        event.startDate = *patch.start;
    }
    if (patch.end) {
        event.endDate = *patch.end;
    }
    if (patch.isAllDay) {
        event.isAllDay = *patch.isAllDay;
    }
    if (patch.location) {
        event.location = patch.location->empty() ? std::nullopt : patch.location;
    }
    if (patch.notes) {
        event.notes = patch.notes->empty() ? std::nullopt : patch.notes;
    }
    if (patch.calendar) {
        event.calendar = namedCalendar(*patch.calendar); // throws before anything is saved
    }
    requireEndNotBeforeStart(event.startDate, event.endDate);
    save(event);
    return summary(event);
}

std::optional<std::string> EventKitCalendarAdapter::unreachable() const {
    if (store_->reachable()) {
        return std::nullopt;
    }
    return CalendarAccessError::unreachable().what();
}

} // namespace quorvel
