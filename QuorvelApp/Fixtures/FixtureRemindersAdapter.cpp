/*
 * Loads the reminders once at construction, then answers every query and change from that one
 * vector, handing out copies. Each public operation holds the mutex for its whole body, and the
 * list names are worked out afresh from the reminders, so there is no second collection to keep in
 * step.
 */
#include "QuorvelApp/Fixtures/FixtureRemindersAdapter.h"

#include "QuorvelApp/Fixtures/FixtureLoader.h"
#include "QuorvelApp/Fixtures/FixtureText.h"
#include "QuorvelCore/Reminders/RemindersAccessError.h"

#include <algorithm>
#include <string>

namespace quorvel {

FixtureRemindersAdapter::FixtureRemindersAdapter(const std::filesystem::path& fixtureDirectory)
    : all_(loadFixture<std::vector<ReminderSummary>>(fixtureDirectory, "reminders", "reminders.json")) {}

std::vector<ReminderSummary> FixtureRemindersAdapter::reminders() {
    std::lock_guard lock(mutex_);
    return all_;
}

std::vector<std::string> FixtureRemindersAdapter::lists() {
    std::lock_guard lock(mutex_);
    return listsLocked();
}

std::vector<std::string> FixtureRemindersAdapter::listsLocked() const {
    // Seeded first, so the default list is there even with nothing stored: reminders in "Work",
    // "Inbox", "Work" give "Inbox", "Work".
    std::vector<std::string> titles{defaultList};
    for (const ReminderSummary& reminder : all_) {
        if (!FixtureText::listed(titles, reminder.list)) {
            titles.push_back(reminder.list);
        }
    }
    return titles;
}

ReminderSummary FixtureRemindersAdapter::createReminder(const ReminderDraft& draft) {
    std::lock_guard lock(mutex_);
    std::string list = defaultList;
    if (draft.list) {
        // The mutex is not recursive and is already held, so calling lists() here would lock it
        // twice.
        const std::vector<std::string> titles = listsLocked();
        const auto named = std::find_if(titles.begin(), titles.end(), [&](const std::string& title) {
            return FixtureText::same(title, *draft.list);
        });
        if (named == titles.end()) {
            throw RemindersAccessError::noSuchList(*draft.list);
        }
        // Keeps the stored spelling, which may differ in bytes from the draft's canonically
        // equivalent one.
        list = *named;
    }
    // Counted only after the list check, so a refused draft uses up no number; the first id ends
    // in 1.
    ++createdCount_;
    ReminderSummary reminder{
        createdIdPrefix + std::to_string(createdCount_), list, draft.title, draft.notes, draft.due, false, 0};
    all_.push_back(reminder);
    return reminder;
}

ReminderSummary FixtureRemindersAdapter::completeReminder(const std::string& id) {
    std::lock_guard lock(mutex_);
    for (ReminderSummary& reminder : all_) {
        if (FixtureText::same(reminder.id, id)) {
            // Changes the stored element through the reference; completing it again simply returns
            // it once more.
            reminder.completed = true;
            return reminder;
        }
    }
    throw RemindersAccessError::noSuchReminder(id);
}

} // namespace quorvel
