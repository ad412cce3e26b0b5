// The user defaults as both run modes read them before they serve.
#include "QuorvelApp/Shell/StartupSettings.h"

#include "Platform/UserDefaults/UnsavedDefaults.h"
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

/// The changes an earlier quit kept beside the file, which nothing reads back: the person carries them over.
void tellKeptBeside(const platform::FileUserDefaults& defaults, const Logger& logger) {
    const std::string path = defaults.file().string();
    const std::optional<platform::UnsavedDefaults::Kept> kept = platform::UnsavedDefaults::kept(path);
    if (!kept) {
        return;
    }
    std::string keys;
    for (const std::string& key : kept->keys) {
        keys += keys.empty() ? "" : ", ";
        keys += key;
    }
    logger.error("user defaults changes an earlier quit could not save wait beside the file",
                 {{"unsaved", kept->path},
                  {"path", path},
                  {"keys", keys},
                  {"holds", kept->shown},
                  {"fix", "carry the values you want into " + path +
                              " (null stands for a setting removed), "
                              "then delete " +
                              kept->path + "; Quorvel never reads it"}});
}

} // namespace

std::optional<platform::FileUserDefaults::Unreadable>
read(const std::shared_ptr<platform::FileUserDefaults>& defaults, const Logger& logger) {
    std::optional<platform::FileUserDefaults::Unreadable> unreadable = defaults->readAtStart();
    if (!unreadable) {
        checkEndpointAuth(defaults, logger);
    }
    tellKeptBeside(*defaults, logger);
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
