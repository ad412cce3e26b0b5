#include "QuorvelApp/Assistants/DefaultsAssistantRecord.h"

#include "Platform/UserDefaults/UserDefaults.h"

#include <algorithm>

namespace quorvel {

void DefaultsAssistantRecord::record(AssistantSetupMark mark, Assistant assistant) {
    defaults_->setString(key(assistant), std::string(rawValue(mark)));
}

void DefaultsAssistantRecord::forget(Assistant assistant) {
    defaults_->removeObjectForKey(key(assistant));
}

std::optional<AssistantSetupMark> DefaultsAssistantRecord::mark(Assistant assistant) const {
    const std::optional<std::string> stored = defaults_->stringForKey(key(assistant));
    return stored ? assistantSetupMarkFromRawValue(*stored) : std::nullopt;
}

void DefaultsAssistantRecord::setWay(Assistant assistant, Way way) {
    defaults_->setString(wayKey(assistant), std::string(ConnectionsPane::rawValue(way)));
}

std::optional<DefaultsAssistantRecord::Way> DefaultsAssistantRecord::storedWay(Assistant assistant) const {
    const std::optional<std::string> stored = defaults_->stringForKey(wayKey(assistant));
    return stored ? ConnectionsPane::wayFromRawValue(*stored) : std::nullopt;
}

DefaultsAssistantRecord::Way DefaultsAssistantRecord::way(Assistant assistant,
                                                          const std::vector<HTTPConnection>& rows) const {
    if (const std::optional<std::string> stored = defaults_->stringForKey(wayKey(assistant))) {
        return ConnectionsPane::wayFromRawValue(*stored).value_or(Way::direct);
    }
    // Only Quorvel's own setups name an assistant with the shared token or a key of its own.
    const bool setUpThere = std::ranges::any_of(rows, [assistant](const HTTPConnection& row) {
        return row.name.assistant() == assistant && row.credential != CredentialKind::oauthToken;
    });
    return setUpThere ? Way::local : Way::direct;
}

} // namespace quorvel
