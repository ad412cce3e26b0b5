#pragma once

#include "QuorvelApp/Reminders/RemindersAdapter.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

namespace quorvel {

/// The reminders adapter of fake runs: the reminders of "reminders/reminders.json", plus everything created
/// or completed since, kept in memory for the life of the process. Its lists are "Inbox" and those the
/// file's reminders name; no other can be created. One instance serves every session; operations run one at
/// a time.
class FixtureRemindersAdapter final : public RemindersAdapter {
public:
    static constexpr const char* defaultList = "Inbox";
    static constexpr const char* createdIdPrefix = "rem-created-";

    /// Reads the reminders file under `fixtureDirectory`; throws `FixtureError`.
    explicit FixtureRemindersAdapter(const std::filesystem::path& fixtureDirectory);

    /// Every stored reminder, completed ones included, in stored order.
    std::vector<ReminderSummary> reminders() override;
    /// "Inbox" and the lists of the stored reminders (created ones included), each once, in first use order.
    std::vector<std::string> lists() override;
    /// Appends a reminder with the id "rem-created-N", in the draft's list or "Inbox", not completed,
    /// priority 0; `noSuchList` when the draft names none of the lists (nothing is stored then).
    ReminderSummary createReminder(const ReminderDraft& draft) override;
    /// Marks the first reminder with that id completed; `noSuchReminder` when none has it.
    ReminderSummary completeReminder(const std::string& id) override;

private:
    /// The lists, in first use order; the caller holds the mutex.
    std::vector<std::string> listsLocked() const;

    std::mutex mutex_;
    std::vector<ReminderSummary> all_;
    std::int64_t createdCount_ = 0;
};

} // namespace quorvel
