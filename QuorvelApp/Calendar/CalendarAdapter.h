#pragma once

#include "QuorvelCore/Calendar/EventDraft.h"
#include "QuorvelCore/Calendar/EventPatch.h"
#include "QuorvelCore/Calendar/EventSummary.h"
#include "QuorvelCore/Support/Instant.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// A calendar store as the calendar service sees it. Calls block; implementations are safe to call from
/// several threads at once and report failures by throwing (`CalendarAccessError` and the store's own
/// errors).
class CalendarAdapter {
public:
    virtual ~CalendarAdapter() = default;
    /// Why this system gives no way to reach the app, in the words its tools answer with; nothing when it may
    /// be reached. Quick, and safe to call from any thread.
    virtual std::optional<std::string> unreachable() const { return std::nullopt; }

    /// The events of every calendar that overlap [start, end). The list may hold events that do not overlap
    /// and may be in any order.
    virtual std::vector<EventSummary> events(Instant start, Instant end) = 0;
    /// Creates and saves an event; returns it as saved, with its new identifier.
    virtual EventSummary createEvent(const EventDraft& draft) = 0;
    /// Changes and saves the event `patch.id` names; returns it as saved. A change that would make the event
    /// end before it starts is refused with `CalendarAccessError::endsBeforeStart`, nothing saved.
    virtual EventSummary updateEvent(const EventPatch& patch) = 0;
};

} // namespace quorvel
