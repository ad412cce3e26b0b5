#pragma once

#include "QuorvelCore/Support/Error.h"

#include <string>

namespace quorvel {

/// Why a reminders operation could not be done; `what()` tells the user what to do about it.
class RemindersAccessError : public Error {
public:
    enum class Case { noSuchList, noSuchReminder, saveFailed, denied };

    /// No reminders list has the title `title`.
    static RemindersAccessError noSuchList(const std::string& title);
    /// No reminder has the identifier `id`.
    static RemindersAccessError noSuchReminder(const std::string& id);
    /// The store refused to save; `storeError` is the store error's text.
    static RemindersAccessError saveFailed(const std::string& storeError);
    /// No full access to reminders.
    static RemindersAccessError denied();

    Case kind() const { return kind_; }
    /// The list title, reminder identifier or store error text carried; empty for `denied`.
    const std::string& detail() const { return detail_; }

    bool operator==(const RemindersAccessError& other) const {
        return kind_ == other.kind_ && detail_ == other.detail_;
    }

private:
    RemindersAccessError(Case kind, std::string message, std::string detail)
        : Error(std::move(message))
        , kind_(kind)
        , detail_(std::move(detail)) {}

    Case kind_;
    std::string detail_;
};

} // namespace quorvel
