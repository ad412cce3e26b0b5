#include "QuorvelApp/Shell/StartupSettings.h"

#include "QuorvelApp/Connections/DefaultsConnectionPreferences.h"
#include "QuorvelCore/Connections/EndpointAuth.h"

#include <memory>

namespace quorvel::StartupSettings {

namespace {

/// "connections.auth" when it holds a text that names no mode.
void checkEndpointAuth(const std::shared_ptr<platform::FileUserDefaults>& defaults, const Logger& logger) {
    const std::optional<std::string> stored = defaults->stringForKey(DefaultsConnectionPreferences::authKey);
    if (!stored || endpointAuthFromRawValue(*stored)) {
        return;
    }
    std::string allowed;
    for (EndpointAuth auth : allEndpointAuths) {
        allowed += allowed.empty() ? "" : ", ";
        allowed += rawValue(auth);
    }
    const EndpointAuth used = DefaultsConnectionPreferences(defaults).auth();
    logger.error("user defaults value unknown", {{"key", DefaultsConnectionPreferences::authKey},
                                                 {"value", *stored},
                                                 {"allowed", allowed},
                                                 {"used", std::string(rawValue(used))}});
}

} // namespace

std::optional<platform::FileUserDefaults::Unreadable>
read(const std::shared_ptr<platform::FileUserDefaults>& defaults, const Logger& logger) {
    std::optional<platform::FileUserDefaults::Unreadable> unreadable = defaults->readAtStart();
    if (!unreadable) {
        checkEndpointAuth(defaults, logger);
    }
    return unreadable;
}

void logStartWithout(const Logger& logger, std::string_view message,
                     const platform::FileUserDefaults& defaults,
                     const platform::FileUserDefaults::Unreadable& unreadable,
                     const LogMetadata& consequences) {
    const std::string path = defaults.file().string();
    LogMetadata metadata{{"path", path}, {"error", unreadable.problem}};
    metadata.insert(metadata.end(), consequences.begin(), consequences.end());
    metadata.emplace_back("fix", "correct " + path +
                                     " (it is left as it is; once it parses it is read again and the "
                                     "changes made meanwhile are written onto it), then start again");
    logger.error(message, metadata);
}

} // namespace quorvel::StartupSettings
