#include "QuorvelApp/Assistants/DefaultsAssistantRecord.h"

#include "Platform/UserDefaults/UserDefaults.h"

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

} // namespace quorvel
