#pragma once

#include "QuorvelCore/Reminders/ReminderDraft.h"
#include "QuorvelCore/Reminders/ReminderSummary.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// A reminders store as the reminders service sees it. Calls block; implementations are safe to call from
/// several threads at once and report failures by throwing (`RemindersAccessError` and the store's own
/// errors).
class RemindersAdapter {
public:
    virtual ~RemindersAdapter() = default;
    /// Why this system gives no way to reach the app, in the words its tools answer with; nothing when it may
    /// be reached. Quick, and safe to call from any thread.
    virtual std::optional<std::string> unreachable() const { return std::nullopt; }

    /// Every reminder of every list, completed ones included, in the store's order.
    virtual std::vector<ReminderSummary> reminders() = 0;
    /// The titles of the store's reminders lists, those without a reminder included, in the store's order.
    virtual std::vector<std::string> lists() = 0;
    /// Saves a new reminder, not completed, made from `draft`; returns it as stored.
    virtual ReminderSummary createReminder(const ReminderDraft& draft) = 0;
    /// Marks the reminder `id` completed (also when it already is); returns it as stored.
    virtual ReminderSummary completeReminder(const std::string& id) = 0;
};

} // namespace quorvel
