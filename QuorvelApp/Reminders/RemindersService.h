#pragma once

#include "QuorvelApp/Reminders/RemindersAdapter.h"
#include "QuorvelCore/Reminders/ReminderDraft.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// Answers the three reminders tools over one adapter: picks, orders and encodes. Answers are written in the
/// process's current time zone, read at each call; adapter and encoding errors are thrown unchanged. Keeps no
/// state between calls; safe to call from several threads.
class RemindersService {
public:
    explicit RemindersService(std::shared_ptr<RemindersAdapter> adapter);

    /// `reminders_list`: the reminders of `list` (every list when absent; the title matched exactly), open
    /// ones only unless `includeCompleted`; dated ones first, earliest due first, then undated ones, each by
    /// title. A `list` the store does not have is refused with `RemindersAccessError::noSuchList`, naming the
    /// lists there are.
    std::string listJSON(const std::optional<std::string>& list, bool includeCompleted);
    /// `reminders_create`.
    std::string createJSON(const ReminderDraft& draft);
    /// `reminders_complete`.
    std::string completeJSON(const std::string& id);

    /// Why this system gives no way to reach the app; nothing when it may be reached.
    std::optional<std::string> unreachable() const { return adapter_->unreachable(); }

private:
    /// Refuses a `list` that neither one of `reminders` nor the store's lists name.
    void requireKnownList(const std::string& list, const std::vector<ReminderSummary>& reminders);

    std::shared_ptr<RemindersAdapter> adapter_;
};

} // namespace quorvel
