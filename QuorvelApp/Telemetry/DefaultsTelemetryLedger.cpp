#include "QuorvelApp/Telemetry/DefaultsTelemetryLedger.h"

#include "Platform/UserDefaults/UserDefaults.h"

#include <algorithm>
#include <set>

namespace quorvel {

DefaultsTelemetryLedger::DefaultsTelemetryLedger(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)) {}

bool DefaultsTelemetryLedger::hasSent(TelemetryEvent event) const {
    const auto sent = defaults_->stringListForKey(key);
    return sent && std::find(sent->begin(), sent->end(), event.rawValue()) != sent->end();
}

void DefaultsTelemetryLedger::markSent(TelemetryEvent event) {
    std::lock_guard guard(lock_);
    std::set<std::string> sent;
    if (auto stored = defaults_->stringListForKey(key)) {
        sent.insert(std::make_move_iterator(stored->begin()), std::make_move_iterator(stored->end()));
    }
    sent.insert(std::string(event.rawValue()));
    defaults_->setStringList(key, platform::UserDefaults::StringList(sent.begin(), sent.end()));
}

} // namespace quorvel
