#pragma once

#include "QuorvelCore/Access/HTTPConnection.h"
#include "QuorvelCore/AssistantIdentity/Assistant.h"
#include "QuorvelCore/Assistants/AssistantSetupMark.h"
#include "QuorvelCore/Connections/ConnectionsPane.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

namespace platform {
class UserDefaults;
}

/// What Quorvel did for each assistant, in user defaults: whether the user has set it up or copied its
/// configuration ("assistant.setUp." and the assistant's identifier), and the one way it was put on, the
/// bridge or the local address ("assistant.road." and the identifier). Every setup, switch and revoke writes
/// the way; both panes and the token's renewal read it.
class DefaultsAssistantRecord {
public:
    using Way = ConnectionsPane::Way;

    explicit DefaultsAssistantRecord(std::shared_ptr<platform::UserDefaults> defaults)
        : defaults_(std::move(defaults)) {}

    static std::string key(Assistant assistant) {
        return "assistant.setUp." + std::string(assistant.rawValue());
    }

    void record(AssistantSetupMark mark, Assistant assistant);
    /// Removes the assistant's mark: what Quorvel wrote into it no longer works.
    void forget(Assistant assistant);
    /// The mark stored for the assistant; nothing when none is, or the value is not a mark.
    std::optional<AssistantSetupMark> mark(Assistant assistant) const;

    static std::string wayKey(Assistant assistant) {
        return "assistant.road." + std::string(assistant.rawValue());
    }
    void setWay(Assistant assistant, Way way);
    /// The way stored for the assistant; nothing when none is, or the value is not a way.
    std::optional<Way> storedWay(Assistant assistant) const;
    /// The way stored for the assistant. When none is (settings kept before ways were recorded): the
    /// address when one of `rows`, the stored connections, is one Quorvel set up for it, else the bridge.
    Way way(Assistant assistant, const std::vector<HTTPConnection>& rows) const;

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
};

} // namespace quorvel
