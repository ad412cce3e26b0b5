#include "QuorvelApp/Fixtures/FixtureRemindersAdapter.h"

#include "QuorvelApp/Fixtures/FixtureLoader.h"
#include "QuorvelApp/Fixtures/FixtureText.h"
#include "QuorvelCore/Reminders/RemindersAccessError.h"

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
    ++createdCount_;
    ReminderSummary reminder{createdIdPrefix + std::to_string(createdCount_),
                             draft.list.value_or(defaultList),
                             draft.title,
                             draft.notes,
                             draft.due,
                             false,
                             0};
    all_.push_back(reminder);
    return reminder;
}

ReminderSummary FixtureRemindersAdapter::completeReminder(const std::string& id) {
    std::lock_guard lock(mutex_);
    for (ReminderSummary& reminder : all_) {
        if (FixtureText::same(reminder.id, id)) {
            reminder.completed = true;
            return reminder;
        }
    }
    throw RemindersAccessError::noSuchReminder(id);
}

} // namespace quorvel
