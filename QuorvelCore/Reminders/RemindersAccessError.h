#pragma once

#include "QuorvelCore/Support/CaseError.h"

#include <string>
#include <vector>

namespace quorvel {

enum class RemindersAccessCase { noSuchList, noSuchReminder, saveFailed, denied, unreachable };

/// Why a reminders operation could not be done; `what()` tells the user what to do about it.
/// `detail()`: the list title, reminder identifier or store error text carried; empty for `denied`.
class RemindersAccessError : public CaseError<RemindersAccessCase> {
public:
    /// No reminders list has the title `title` (to create a reminder in).
    static RemindersAccessError noSuchList(const std::string& title);
    /// No reminders list has the title `title` (to read); the sentence names the lists there are, `lists`.
    static RemindersAccessError noSuchList(const std::string& title, const std::vector<std::string>& lists);
    /// No reminder has the identifier `id`.
    static RemindersAccessError noSuchReminder(const std::string& id);
    /// The store refused to save; `storeError` is the store error's text.
    static RemindersAccessError saveFailed(const std::string& storeError);
    /// No full access to reminders.
    static RemindersAccessError denied();
    /// This system has no reminders Quorvel can reach.
    static RemindersAccessError unreachable();

    bool operator==(const RemindersAccessError& other) const { return sameCase(other); }

private:
    RemindersAccessError(Case kind, std::string message, std::string detail)
        : CaseError(kind, std::move(detail), std::move(message)) {}
};

} // namespace quorvel
