#pragma once

#include "QuorvelCore/AssistantIdentity/Assistant.h"
#include "QuorvelCore/Assistants/AssistantSetupMark.h"

#include <memory>
#include <optional>
#include <string>

namespace quorvel {

namespace platform {
class UserDefaults;
}

/// Which assistants the user has set up or copied the configuration of, in user defaults under
/// "assistant.setUp." and the assistant's identifier.
class DefaultsAssistantRecord {
public:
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

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
};

} // namespace quorvel
