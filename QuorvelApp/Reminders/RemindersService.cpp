// The three reminders tools over one adapter: picking, ordering and encoding.
#include "QuorvelApp/Reminders/RemindersService.h"

#include "QuorvelCore/Encoding/ResponseEncoding.h"
#include "QuorvelCore/Reminders/RemindersAccessError.h"
#include "QuorvelCore/Reminders/RemindersResponses.h"
#include "QuorvelCore/Support/UnicodeText.h"
#include "QuorvelCore/Tools/ToolArgumentError.h"

#include <algorithm>

namespace quorvel {
namespace {

/// Dated before undated; dated by due instant, then title; undated by title. Titles in text order.
bool comesBefore(const ReminderSummary& a, const ReminderSummary& b) {
    // Due instants decide and titles only break ties: "B" due at 9:00 precedes "A" due at 10:00,
    // but follows "A" also due at 9:00.
    if (a.due && b.due) {
        if (*a.due == *b.due) {
            return unicode::compareText(a.title, b.title) < 0;
        }
        return *a.due < *b.due;
    }
    // Exactly one of the two is dated here, so `a` comes first just when it is the dated one.
    if (a.due || b.due) {
        return a.due.has_value();
    }
    return unicode::compareText(a.title, b.title) < 0;
}

} // namespace

// The reminders already read are searched first, which spares a second adapter call whenever the
// list holds at least one reminder, completed or not.
void RemindersService::requireKnownList(const std::string& list,
                                        const std::vector<ReminderSummary>& reminders) {
    const auto named = [&list](const std::string& title) { return unicode::compareText(title, list) == 0; };
    if (std::any_of(reminders.begin(), reminders.end(),
                    [&](const ReminderSummary& reminder) { return named(reminder.list); })) {
        return;
    }
    // A list may hold no reminder; only the store knows it then.
    std::vector<std::string> lists = adapter_->lists();
    if (std::any_of(lists.begin(), lists.end(), named)) {
        return;
    }
    std::sort(lists.begin(), lists.end(),
              [](const std::string& a, const std::string& b) { return unicode::compareText(a, b) < 0; });
    // `std::unique` removes only neighbouring duplicates, so it depends on the sort above using
    // the same comparison: "Work", "Home", "Work" becomes "Home", "Work" in the error.
    lists.erase(std::unique(lists.begin(), lists.end(),
                            [](const std::string& a, const std::string& b) {
                                return unicode::compareText(a, b) == 0;
                            }),
                lists.end());
    throw RemindersAccessError::noSuchList(list, lists);
}

RemindersService::RemindersService(std::shared_ptr<RemindersAdapter> adapter)
    : adapter_(std::move(adapter)) {}

std::string RemindersService::listJSON(const std::optional<std::string>& list, bool includeCompleted) {
    std::vector<ReminderSummary> reminders = adapter_->reminders();
    if (list) {
        // Must run before the filter below, while completed reminders are still present. A known
        // list whose reminders are all completed then gives an empty answer, not an error.
        requireKnownList(*list, reminders);
    }
    // Drops what fails either test. With list "Home" and `includeCompleted` false, an open "Work"
    // reminder goes by the first test and a completed "Home" one by the second.
    std::erase_if(reminders, [&](const ReminderSummary& reminder) {
        return (list && unicode::compareText(reminder.list, *list) != 0) ||
               (!includeCompleted && reminder.completed);
    });
    // Stable, so reminders with equal due and title keep the adapter's order.
    std::stable_sort(reminders.begin(), reminders.end(), comesBefore);
    TimeZone zone = TimeZone::current();
    return ResponseEncoding::encode(RemindersListResponse(list, includeCompleted, std::move(reminders)),
                                    zone);
}

std::string RemindersService::createJSON(const ReminderDraft& draft) {
    // Read once, so the check and the encoded answer use the same zone even if the process's zone
    // changes during the save. The check precedes `createReminder`, so a refused draft stores
    // nothing.
    const TimeZone zone = TimeZone::current();
    // An instant the answer could not write so that it reads back is refused as the tools' reader refuses it.
    if (draft.due && !iso8601::writable(*draft.due, zone)) {
        throw ToolArgumentError::notAnInstant(iso8601::format(*draft.due, zone), "due");
    }
    ReminderSummary created = adapter_->createReminder(draft);
    return ResponseEncoding::encode(ReminderCreatedResponse{std::move(created)}, zone);
}

std::string RemindersService::completeJSON(const std::string& id) {
    // An adapter error leaves here before anything is encoded.
    ReminderSummary completed = adapter_->completeReminder(id);
    return ResponseEncoding::encode(ReminderCompletedResponse{std::move(completed)}, TimeZone::current());
}

} // namespace quorvel
