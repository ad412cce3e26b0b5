#pragma once

#include "QuorvelCore/Support/Instant.h"

#include <optional>
#include <string>

namespace quorvel {

/// A new reminder as `reminders_create` describes it.
struct ReminderDraft {
    std::string title;
    /// The title of the list to put it in; absent for the store's default list.
    std::optional<std::string> list;
    std::optional<std::string> notes;
    std::optional<Instant> due;

    bool operator==(const ReminderDraft&) const = default;
};

} // namespace quorvel
