#include "QuorvelApp/Shell/AppEnvironment.h"

#include "Platform/Clipboard/CommandLineClipboard.h"
#include "Platform/Contacts/UnavailableContactStore.h"
#include "Platform/EventKit/EventStore.h"
#include "Platform/Scripting/ScriptRunner.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/UserFolders.h"
#include "Platform/UserDefaults/UserDefaults.h"
#include "QuorvelApp/Assistants/SystemAssistantEffects.h"
#include "QuorvelApp/Calendar/CalendarService.h"
#include "QuorvelApp/Calendar/EventKitCalendarAdapter.h"
#include "QuorvelApp/Contacts/CNContactsAdapter.h"
#include "QuorvelApp/Contacts/ContactsService.h"
#include "QuorvelApp/Fixtures/FixtureAdapters.h"
#include "QuorvelApp/Fixtures/ScriptedPermissionBackend.h"
#include "QuorvelApp/Grants/DefaultsGrantStore.h"
#include "QuorvelApp/Grants/FileGrantStore.h"
#include "QuorvelApp/Location/CoreLocationAdapter.h"
#include "QuorvelApp/Location/CoreLocationBroker.h"
#include "QuorvelApp/Location/LocationService.h"
#include "QuorvelApp/Mail/AppleScriptMailAdapter.h"
#include "QuorvelApp/Mail/MailService.h"
#include "QuorvelApp/Mail/UnavailableMailApplication.h"
#include "QuorvelApp/Maps/MapKitMapsAdapter.h"
#include "QuorvelApp/Maps/MapsService.h"
#include "QuorvelApp/Messages/MessagesDatabaseBookmark.h"
#include "QuorvelApp/Messages/MessagesService.h"
#include "QuorvelApp/Messages/SQLiteMessagesAdapter.h"
#include "QuorvelApp/Notes/AppleScriptNotesAdapter.h"
#include "QuorvelApp/Notes/NotesService.h"
#include "QuorvelApp/Reminders/EventKitRemindersAdapter.h"
#include "QuorvelApp/Reminders/RemindersService.h"
#include "QuorvelApp/Shortcuts/ShortcutsCLIAdapter.h"
#include "QuorvelApp/Shortcuts/ShortcutsService.h"
#include "QuorvelApp/Weather/WeatherKitAdapter.h"
#include "QuorvelApp/Weather/WeatherService.h"
#include "QuorvelCore/Assistants/ClaudeDesktop.h"
#include "QuorvelCore/Assistants/RecordedAssistantEffects.h"
#include "QuorvelCore/Bridge/BridgeProtocol.h"
#include "QuorvelCore/Bridge/PipeLocation.h"
#include "QuorvelCore/Connections/HTTPDoor.h"
#include "QuorvelCore/Grants/AllGrantedStore.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

extern char** environ;

namespace quorvel {

AppEnvironmentError AppEnvironmentError::badFakeNow(const std::string& value) {
    return {Case::badFakeNow, "QUORVEL_FAKE_NOW is not an ISO 8601 instant: " + value};
}

AppEnvironmentError AppEnvironmentError::unknownAdapters(const std::string& value) {
    return {Case::unknownAdapters,
            "unknown QUORVEL_ADAPTERS value: " + value + " (expected \"real\" or \"fake\")"};
}

AppEnvironmentError AppEnvironmentError::badHTTPPort(const std::string& value) {
    return {Case::badHTTPPort, "QUORVEL_HTTP_PORT is not a port number: " + value};
}

AppEnvironmentError AppEnvironmentError::missingFixtures() {
    return {Case::missingFixtures,
            "QUORVEL_ADAPTERS=fake requires QUORVEL_FIXTURES to point at the fixtures directory"};
}

AppEnvironmentError AppEnvironmentError::assistantHomeOutsideFakeRun() {
    return {
        Case::assistantHomeOutsideFakeRun,
        "QUORVEL_ASSISTANT_HOME only applies to QUORVEL_ADAPTERS=fake runs; a real-adapter process writes an "
        "assistant's configuration under your own home"};
}

AppEnvironmentError AppEnvironmentError::sessionsFileOutsideFakeRun() {
    return {
        Case::sessionsFileOutsideFakeRun,
        "QUORVEL_SESSIONS_FILE only applies to QUORVEL_ADAPTERS=fake runs; a real-adapter process keeps its "
        "sessions in memory and writes them nowhere"};
}

AppEnvironmentError AppEnvironmentError::httpPortOutsideFakeRun() {
    return {Case::httpPortOutsideFakeRun, "QUORVEL_HTTP_PORT only applies to QUORVEL_ADAPTERS=fake runs; a "
                                          "real run serves its local address on "
                                          "port 13579, which is the port assistants' configurations name. "
                                          "Unset QUORVEL_HTTP_PORT; when another "
                                          "program holds 13579, quit it or switch the local address off"};
}

namespace AppEnvironment {
namespace {

const std::string* variable(const Environment& environment, const char* name) {
    auto it = environment.find(name);
    return it == environment.end() ? nullptr : &it->second;
}

std::string userHome() {
    return platform::UserFolders::home().value_or("/");
}

/// This program's own executable; nothing when /proc does not say.
std::optional<std::string> ownExecutable() {
    std::error_code failure;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
    return failure ? std::nullopt : std::optional<std::string>(self.string());
}

std::optional<Instant> fakeNow(const Environment& environment) {
    const std::string* value = variable(environment, "QUORVEL_FAKE_NOW");
    if (value == nullptr) {
        return std::nullopt;
    }
    auto instant = iso8601::parse(*value);
    if (!instant) {
        throw AppEnvironmentError::badFakeNow(*value);
    }
    return instant;
}

Services makeRealServices(const Host& host) {
    auto scripts = std::make_shared<platform::UnavailableScriptRunner>();
    auto broker = CoreLocationBroker::makeForThisSystem(host.mainQueue);
    Services services;
    services.calendar = std::make_shared<CalendarService>(
        std::make_shared<EventKitCalendarAdapter>(platform::makeSystemEventStore()));
    services.reminders = std::make_shared<RemindersService>(
        std::make_shared<EventKitRemindersAdapter>(platform::makeSystemEventStore()));
    services.contacts = std::make_shared<ContactsService>(
        std::make_shared<CNContactsAdapter>(std::make_shared<platform::UnavailableContactStore>()));
    services.notes =
        std::make_shared<NotesService>(std::make_shared<AppleScriptNotesAdapter>(scripts, host.mainQueue));
    services.mail = std::make_shared<MailService>(std::make_shared<AppleScriptMailAdapter>(
        host.mainQueue, scripts, std::make_shared<UnavailableMailApplication>()));
    services.messages = std::make_shared<MessagesService>(
        std::make_shared<SQLiteMessagesAdapter>(std::make_shared<MessagesDatabaseBookmark>(
            host.defaults, host.messagesHandOver.value_or(MessagesAccessError::repickInstruction))));
    services.maps = std::make_shared<MapsService>(std::make_shared<MapKitMapsAdapter>());
    services.weather = std::make_shared<WeatherService>(std::make_shared<WeatherKitAdapter>());
    services.location =
        std::make_shared<LocationService>(std::make_shared<CoreLocationAdapter>(broker, host.mainQueue));
    services.shortcuts = std::make_shared<ShortcutsService>(std::make_shared<ShortcutsCLIAdapter>());
    return services;
}

Services makeFixtureServices(const Environment& environment) {
    const std::string* folderText = variable(environment, "QUORVEL_FIXTURES");
    if (folderText == nullptr) {
        throw AppEnvironmentError::missingFixtures();
    }
    std::optional<Instant> now;
    // The calendar's file is read before the clock, so a broken calendar file is the error a start reports.
    FixtureAdapters adapters =
        loadFixtureAdapters(std::filesystem::path(*folderText), [&] { now = fakeNow(environment); });
    Services services;
    services.calendar = std::make_shared<CalendarService>(adapters.calendar, now);
    services.reminders = std::make_shared<RemindersService>(adapters.reminders);
    services.contacts = std::make_shared<ContactsService>(adapters.contacts);
    services.notes = std::make_shared<NotesService>(adapters.notes);
    services.mail = std::make_shared<MailService>(adapters.mail);
    services.messages = std::make_shared<MessagesService>(adapters.messages);
    services.maps = std::make_shared<MapsService>(adapters.maps);
    services.weather = std::make_shared<WeatherService>(adapters.weather);
    services.location = std::make_shared<LocationService>(adapters.location);
    services.shortcuts = std::make_shared<ShortcutsService>(adapters.shortcuts, now);
    return services;
}

/// The effects of a fake run that was given a clipboard: everything is recorded, and copied text also goes on
/// that clipboard, so a windowed fake run copies as a real one does.
class CopyingRecordedEffects final : public RecordedAssistantEffects {
public:
    CopyingRecordedEffects(std::string commandFolder, std::shared_ptr<platform::TextClipboard> clipboard)
        : RecordedAssistantEffects(std::move(commandFolder))
        , clipboard_(std::move(clipboard)) {}

    bool copyToClipboard(std::string_view text) override {
        RecordedAssistantEffects::copyToClipboard(text);
        return clipboard_->copy(text);
    }

private:
    std::shared_ptr<platform::TextClipboard> clipboard_;
};

/// Grants whose switched-off answer gives no advice to switch on an app the run cannot reach.
class ReachingGrantStore final : public GrantStore {
public:
    ReachingGrantStore(std::shared_ptr<const GrantStore> grants, Services services)
        : grants_(std::move(grants))
        , services_(std::move(services)) {}

    bool isEnabled(ManagedApp app) const override { return grants_->isEnabled(app); }
    std::string switchedOffAnswer(ManagedApp app) const override {
        if (const std::optional<std::string> why = unreachable(services_, app)) {
            return app.unreachableDisabledToolMessage(*why);
        }
        return grants_->switchedOffAnswer(app);
    }

private:
    std::shared_ptr<const GrantStore> grants_;
    Services services_;
};

} // namespace

std::optional<std::string> unreachable(const Services& services, ManagedApp app) {
    switch (app.value()) {
    case ManagedApp::calendar:
        return services.calendar->unreachable();
    case ManagedApp::reminders:
        return services.reminders->unreachable();
    case ManagedApp::contacts:
        return services.contacts->unreachable();
    case ManagedApp::mail:
        return services.mail->unreachable();
    case ManagedApp::notes:
        return services.notes->unreachable();
    case ManagedApp::messages:
        return std::nullopt;
    case ManagedApp::maps:
        return services.maps->unreachable();
    case ManagedApp::weather:
        return services.weather->unreachable();
    case ManagedApp::location:
        return services.location->unreachable();
    case ManagedApp::shortcuts:
        return services.shortcuts->unreachable();
    }
    return std::nullopt;
}

std::shared_ptr<const GrantStore> withReach(std::shared_ptr<const GrantStore> grants, Services services) {
    return std::make_shared<ReachingGrantStore>(std::move(grants), std::move(services));
}

Environment processEnvironment() {
    Environment environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

bool isFakeRun(const Environment& environment) {
    const std::string* adapters = variable(environment, "QUORVEL_ADAPTERS");
    return adapters != nullptr && *adapters == "fake";
}

Services makeServices(const Environment& environment, const Host& host) {
    const std::string* adapters = variable(environment, "QUORVEL_ADAPTERS");
    if (adapters == nullptr || *adapters == "real") {
        return makeRealServices(host);
    }
    if (*adapters != "fake") {
        throw AppEnvironmentError::unknownAdapters(*adapters);
    }
    return makeFixtureServices(environment);
}

std::shared_ptr<const GrantStore> makeGrantStore(const Environment& environment,
                                                 std::shared_ptr<platform::UserDefaults> defaults) {
    if (const std::string* file = variable(environment, "QUORVEL_GRANTS_FILE")) {
        return std::make_shared<FileGrantStore>(*file);
    }
    if (isFakeRun(environment)) {
        return std::make_shared<AllGrantedStore>();
    }
    return std::make_shared<DefaultsGrantStore>(std::move(defaults));
}

std::shared_ptr<PermissionBackend>
makePermissionBackend(const Environment& environment,
                      const std::function<std::shared_ptr<PermissionBackend>()>& systemBackend) {
    if (!isFakeRun(environment)) {
        return systemBackend();
    }
    const auto fixtures = environment.find("QUORVEL_FIXTURES");
    if (fixtures == environment.end()) {
        throw AppEnvironmentError::missingFixtures();
    }
    return std::make_shared<ScriptedPermissionBackend>(ScriptedPermissions::load(fixtures->second));
}

std::shared_ptr<SessionRegistry> makeSessionRegistry(const Environment& environment, const Logger& logger,
                                                     MainQueue& mainQueue) {
    SessionRegistry::SnapshotSink snapshot;
    if (const std::string* file = variable(environment, "QUORVEL_SESSIONS_FILE")) {
        if (!isFakeRun(environment)) {
            throw AppEnvironmentError::sessionsFileOutsideFakeRun();
        }
        snapshot = [path = *file, logger](const std::string& text) {
            try {
                platform::FileIO::replaceWhole(path, text);
            } catch (const std::exception& error) {
                logger.error("sessions snapshot not written", {{"path", path}, {"error", error.what()}});
            }
        };
    }
    return std::make_shared<SessionRegistry>(logger, mainQueue, std::move(snapshot));
}

std::int64_t httpDoorPort(const Environment& environment) {
    const std::string* value = variable(environment, "QUORVEL_HTTP_PORT");
    if (value == nullptr) {
        return HTTPDoor::defaultPort;
    }
    if (!isFakeRun(environment)) {
        throw AppEnvironmentError::httpPortOutsideFakeRun();
    }
    std::string_view text(*value);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 18) {
        throw AppEnvironmentError::badHTTPPort(*value);
    }
    std::int64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            throw AppEnvironmentError::badHTTPPort(*value);
        }
        number = number * 10 + (c - '0');
    }
    if (negative) {
        number = -number;
    }
    if (number < 1 || number > 65535) {
        throw AppEnvironmentError::badHTTPPort(*value);
    }
    return number;
}

std::string assistantHome(const Environment& environment) {
    if (const std::string* home = variable(environment, "QUORVEL_ASSISTANT_HOME")) {
        if (!isFakeRun(environment)) {
            throw AppEnvironmentError::assistantHomeOutsideFakeRun();
        }
        return *home;
    }
    return userHome();
}

std::string assistantConfigHome(const Environment& environment) {
    const std::string home = assistantHome(environment);
    if (variable(environment, "QUORVEL_ASSISTANT_HOME") == nullptr) {
        const std::string* configured = variable(environment, "XDG_CONFIG_HOME");
        if (configured != nullptr && configured->starts_with('/')) {
            return *configured;
        }
    }
    return home + "/.config";
}

AssistantSetup::BridgeEnvironment bridgeEnvironment(const Environment& environment) {
    const auto lookup = [&environment](std::string_view name) -> std::optional<std::string> {
        const auto it = environment.find(std::string(name));
        return it == environment.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    const std::string home = userHome();
    AssistantSetup::BridgeEnvironment carried;
    const std::string socket = BridgeProtocol::resolvedSocketPath(lookup, home);
    if (socket != BridgeProtocol::defaultSocketPath(home, std::nullopt)) {
        carried.emplace_back(BridgeProtocol::socketVariable, socket);
    }
    // The data folder also holds the log of a Quorvel the bridge starts.
    const std::string* dataHome = variable(environment, "XDG_DATA_HOME");
    if (dataHome != nullptr && BridgeProtocol::usesXdgDataHome(*dataHome) &&
        *dataHome != BridgeProtocol::dataHome(home, std::nullopt)) {
        carried.emplace_back("XDG_DATA_HOME", *dataHome);
    }
    // The settings folder holds the defaults file: the Messages database, the local address, the switches.
    const std::string* configHome = variable(environment, "XDG_CONFIG_HOME");
    if (configHome != nullptr && configHome->starts_with('/') &&
        std::filesystem::path(*configHome).lexically_normal() !=
            (std::filesystem::path(home) / ".config").lexically_normal()) {
        carried.emplace_back("XDG_CONFIG_HOME", *configHome);
    }
    // A headless Quorvel the bridge starts switches on the same apps; the entry is run from elsewhere.
    if (const std::string* grants = variable(environment, "QUORVEL_GRANTS_FILE")) {
        std::error_code failed;
        const std::filesystem::path absolute =
            grants->empty() ? std::filesystem::path() : std::filesystem::absolute(*grants, failed);
        carried.emplace_back("QUORVEL_GRANTS_FILE", failed || grants->empty() ? *grants : absolute.string());
    }
    // Only a Quorvel without a window reads that file; with a display the bridge would start a windowed one.
    if (const std::string* headless = variable(environment, "QUORVEL_HEADLESS");
        headless && *headless == "1") {
        carried.emplace_back("QUORVEL_HEADLESS", *headless);
    }
    return carried;
}

AssistantLauncher makeAssistantLauncher(const Environment& environment,
                                        AssistantLauncher::AccessKeys accessKeys,
                                        AssistantLauncher::EndpointKey endpointKey,
                                        std::shared_ptr<platform::TextClipboard> clipboard) {
    AssistantLauncher::Parts parts;
    const auto lookup = [environment](std::string_view name) -> std::optional<std::string> {
        const auto it = environment.find(std::string(name));
        return it == environment.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    parts.displayHome = userHome();
    if (isFakeRun(environment)) {
        // The commands a fake run finds are those in its assistants' home, where a person installs their own.
        std::string commands = assistantHome(environment) + "/.local/bin";
        parts.effects =
            clipboard ? std::static_pointer_cast<AssistantEffects>(std::make_shared<CopyingRecordedEffects>(
                            std::move(commands), std::move(clipboard)))
                      : std::make_shared<RecordedAssistantEffects>(std::move(commands));
    } else {
        SystemAssistantEffects::Options options;
        options.home = parts.displayHome;
        options.variable = lookup;
        options.clipboard =
            clipboard ? std::move(clipboard) : std::make_shared<platform::CommandLineClipboard>(lookup);
        parts.effects = std::make_shared<SystemAssistantEffects>(std::move(options));
    }
    parts.home = assistantHome(environment);
    parts.configHome = assistantConfigHome(environment);
    parts.bridgeEnvironment = bridgeEnvironment(environment);

    const std::optional<std::string> self = ownExecutable();
    parts.pipePath = self ? PipeLocation::pathBesideApp(*self) : PipeLocation::installedPath();
    if (self) {
        const std::filesystem::path folder = std::filesystem::path(*self).parent_path();
        for (const std::filesystem::path& candidate :
             {folder / ClaudeExtension::fileName,
              folder / ".." / "share" / "quorvel" / ClaudeExtension::fileName}) {
            std::error_code ignored;
            if (std::filesystem::is_regular_file(candidate, ignored)) {
                parts.claudeExtensionPath = candidate.lexically_normal().string();
                break;
            }
        }
    }

    std::int64_t port = HTTPDoor::defaultPort;
    try {
        port = httpDoorPort(environment);
    } catch (const AppEnvironmentError&) {
        // The launcher points assistants at the default port then.
    }
    parts.httpURL = HTTPDoor::url(port);
    if (accessKeys) {
        parts.accessKeys = std::move(accessKeys);
    }
    if (endpointKey) {
        parts.endpointKey = std::move(endpointKey);
    }
    return AssistantLauncher(std::move(parts));
}

} // namespace AppEnvironment
} // namespace quorvel
