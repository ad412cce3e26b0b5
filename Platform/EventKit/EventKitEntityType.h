#pragma once

namespace quorvel::platform {

/// The two kinds of item an event store keeps; authorization and calendar lists are per kind.
enum class EventKitEntityType { event, reminder };

} // namespace quorvel::platform
