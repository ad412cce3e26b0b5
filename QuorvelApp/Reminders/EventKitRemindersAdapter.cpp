/*
 * Reads, creates and completes reminders in an event store and turns them into summaries. Each
 * operation checks access first, then takes the lock, then works on the store, so a prompt that
 * waits for the user holds up no other caller. Due dates cross between instants and calendar
 * components in both directions, through a calendar fetched anew by each operation. Failures leave
 * as exceptions, which also release the lock.
 */
#include "QuorvelApp/Reminders/EventKitRemindersAdapter.h"

#include "QuorvelCore/Reminders/RemindersAccessError.h"
#include "QuorvelCore/Support/UnicodeText.h"

namespace quorvel {

using platform::EventKitAuthorizationStatus;
using platform::EventKitEntityType;

namespace {

// Year, month and day are all required; the time of day is optional. Components of 2025-03-04 with
// hour 9 alone give 09:00:00 that day, and without an hour the start of the day.
std::optional<Instant> dueInstant(const platform::EventKitDateComponents& components,
                                  const LocalCalendar& calendar) {
    if (!components.year || !components.month || !components.day) {
        return std::nullopt;
    }
    // A minute or second without an hour is ignored here. The calendar is asked for the day's
    // start instead of assuming 00:00, which a clock change can skip.
    if (!components.hour) {
        return calendar.startOfDay(*components.year, *components.month, *components.day);
    }
    return calendar.instant(LocalCalendar::DateTime{*components.year, *components.month, *components.day,
                                                    *components.hour, components.minute.value_or(0),
                                                    components.second.value_or(0)});
}

/// Year, month, day, hour and minute of `due` on the local clock: no seconds, zone or calendar of their own.
platform::EventKitDateComponents dueComponents(Instant due, const LocalCalendar& calendar) {
    // Seconds are lost on purpose of the format: a due time of 14:30:45 is kept as 14:30 and reads
    // back as 14:30:00.
    LocalCalendar::DateTime local = calendar.dateTime(due);
    platform::EventKitDateComponents components;
    components.year = local.year;
    components.month = local.month;
    components.day = local.day;
    components.hour = local.hour;
    components.minute = local.minute;
    return components;
}

} // namespace

EventKitRemindersAdapter::EventKitRemindersAdapter(std::shared_ptr<platform::EventStore> store)
    : store_(std::move(store)) {}

void EventKitRemindersAdapter::ensureFullAccess() {
    // Asked before the status, so an unreachable store is reported as such and not as a denial.
    if (!store_->reachable()) {
        throw RemindersAccessError::unreachable();
    }
    EventKitAuthorizationStatus status = store_->authorizationStatus(EventKitEntityType::reminder);
    if (status == EventKitAuthorizationStatus::fullAccess) {
        return;
    }
    if (status == EventKitAuthorizationStatus::notDetermined) {
        // The system's prompt is up until the user answers; no lock is held while waiting.
        platform::EventKitAccessAnswer answer = store_->requestFullAccess(EventKitEntityType::reminder);
        // The error is looked at before `granted`, so a request that failed is not reported as the
        // user's refusal.
        if (answer.error) {
            throw *answer.error;
        }
        if (!answer.granted) {
            throw RemindersAccessError::denied();
        }
        return;
    }
    throw RemindersAccessError::denied(); // restricted, denied, write-only
}

ReminderSummary EventKitRemindersAdapter::summary(const platform::EventKitReminder& reminder,
                                                  const LocalCalendar& calendar) {
    return ReminderSummary{reminder.calendarItemIdentifier,
                           reminder.calendar ? reminder.calendar->title : std::string("(unknown list)"),
                           reminder.title.value_or("(untitled)"),
                           reminder.notes,
                           reminder.dueDateComponents ? dueInstant(*reminder.dueDateComponents, calendar)
                                                      : std::nullopt,
                           reminder.isCompleted,
                           reminder.priority};
}

void EventKitRemindersAdapter::save(platform::EventKitReminder& reminder) {
    // The store reports failure by returning an error, not by throwing; an empty result means
    // saved.
    if (auto error = store_->saveReminder(reminder)) {
        throw RemindersAccessError::saveFailed(error->what());
    }
}

std::vector<ReminderSummary> EventKitRemindersAdapter::reminders() {
    ensureFullAccess();
    // Taken only after the access check, which may wait for the user. `createReminder` and
    // `completeReminder` keep the same order.
    std::lock_guard lock(mutex_);
    // One calendar serves the whole loop, so all due dates in an answer are read in the same time
    // zone.
    LocalCalendar calendar = LocalCalendar::current();
    std::vector<ReminderSummary> summaries;
    for (const auto& reminder : store_->reminders()) {
        summaries.push_back(summary(reminder, calendar));
    }
    return summaries;
}

std::vector<std::string> EventKitRemindersAdapter::lists() {
    ensureFullAccess();
    std::lock_guard lock(mutex_);
    std::vector<std::string> titles;
    for (const platform::EventKitCalendar& list : store_->calendars(EventKitEntityType::reminder)) {
        titles.push_back(list.title);
    }
    return titles;
}

ReminderSummary EventKitRemindersAdapter::createReminder(const ReminderDraft& draft) {
    ensureFullAccess();
    std::lock_guard lock(mutex_);
    LocalCalendar calendar = LocalCalendar::current();
    platform::EventKitReminder reminder;
    reminder.title = draft.title;
    reminder.notes = draft.notes;
    if (draft.list) {
        for (const auto& list : store_->calendars(EventKitEntityType::reminder)) {
            // Titles need not be unique: with two lists of the same name, the first in the store's
            // order receives the reminder.
            if (unicode::compareText(list.title, *draft.list) == 0) {
                reminder.calendar = list;
                break;
            }
        }
        // A list that was named but not found is refused before anything is saved; the default
        // list is used only when the draft names none.
        if (!reminder.calendar) {
            throw RemindersAccessError::noSuchList(*draft.list);
        }
    } else {
        // Without a default list the reminder has none and the save reports it.
        reminder.calendar = store_->defaultCalendarForNewReminders();
    }
    if (draft.due) {
        reminder.dueDateComponents = dueComponents(*draft.due, calendar);
    }
    save(reminder);
    // Built from the reminder after the save, with the due instant recomputed from its components,
    // so the caller sees the minute that was kept, not the draft's seconds.
    return summary(reminder, calendar);
}

ReminderSummary EventKitRemindersAdapter::completeReminder(const std::string& id) {
    ensureFullAccess();
    std::lock_guard lock(mutex_);
    std::optional<platform::EventKitCalendarItem> item = store_->calendarItem(id);
    // An identifier can belong to another kind of calendar item; that counts as no such reminder,
    // and `std::get` below relies on this test.
    if (!item || !std::holds_alternative<platform::EventKitReminder>(*item)) {
        throw RemindersAccessError::noSuchReminder(id);
    }
    platform::EventKitReminder reminder = std::get<platform::EventKitReminder>(std::move(*item));
    // Set without looking at the old value: completing a completed reminder saves it again and
    // succeeds.
    reminder.isCompleted = true;
    save(reminder);
    return summary(reminder, LocalCalendar::current());
}

std::optional<std::string> EventKitRemindersAdapter::unreachable() const {
    if (store_->reachable()) {
        return std::nullopt;
    }
    // The same text that `ensureFullAccess` would throw, returned without throwing, prompting or
    // taking the lock.
    return RemindersAccessError::unreachable().what();
}

} // namespace quorvel
