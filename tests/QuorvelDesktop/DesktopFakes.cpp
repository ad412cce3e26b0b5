/*
 * Builds the assistant launchers, set-up marks, app switches and sessions that desktop tests start
 * from. The launcher and the set-up helper share the home folder and bridge path their callers and
 * literals give them, so one can read what the other left. App switches live in the user defaults
 * passed in, under the grant store's keys, so code reading those keys sees each change at once.
 */
#include "DesktopFakes.h"

#include "Platform/UserDefaults/UserDefaults.h"
#include "QuorvelApp/Assistants/DefaultsAssistantRecord.h"
#include "QuorvelApp/Grants/DefaultsGrantStore.h"
#include "QuorvelCore/Assistants/AssistantConfigFile.h"
#include "QuorvelCore/Assistants/AssistantSetup.h"

#include <filesystem>
#include <fstream>

namespace quorvel::desktoptests {

std::shared_ptr<AssistantLauncher> launcherInHome(std::shared_ptr<AssistantEffects> effects,
                                                  const std::string& home,
                                                  AssistantSetup::BridgeEnvironment environment) {
    AssistantLauncher::Parts parts;
    parts.bridgeEnvironment = std::move(environment);
    parts.effects = std::move(effects);
    parts.home = home;
    parts.configHome = home + "/.config";
    parts.pipePath = "/opt/quorvel/bin/quorvel-mcp";
    parts.httpURL = "http://127.0.0.1:13579/mcp";
    parts.displayHome = home;
    return std::make_shared<AssistantLauncher>(std::move(parts));
}

void markSetUpOverTheBridge(platform::UserDefaults& defaults, const std::string& home, Assistant assistant) {
    defaults.setString(DefaultsAssistantRecord::key(assistant), "set-up");
    // Must be the same bridge path as in launcherInHome. With no edit for the assistant, the mark
    // set above is all that remains.
    const std::optional<ConfigFileEdit> edit =
        AssistantSetup::configFileEdit(assistant, "/opt/quorvel/bin/quorvel-mcp");
    if (!edit) {
        return;
    }
    // Drops the path's first character and puts the home in its place: with home "/tmp/h",
    // "~/a.json" becomes "/tmp/h/a.json".
    const std::filesystem::path file = home + edit->path.substr(1);
    std::filesystem::create_directories(file.parent_path());
    // Replaces any earlier file, since the entry is built from no existing text; the temporary
    // stream closes at the semicolon, so the file can be read on return.
    std::ofstream(file, std::ios::trunc) << AssistantConfigFile::upsert(*edit, std::nullopt);
}

void FakeAppsSwitching::switchOn(ManagedApp app, std::function<void(SwitchOn)> finished) {
    defaults_->setBool(DefaultsGrantStore::key(app), true);
    // Held until finishAll, so isOn is already true while the switch-on is pending, and stays true
    // whatever result is delivered.
    pending.push_back(std::move(finished));
}

void FakeAppsSwitching::switchOff(ManagedApp app) {
    defaults_->setBool(DefaultsGrantStore::key(app), false);
}

bool FakeAppsSwitching::isOn(ManagedApp app) const {
    return defaults_->boolForKey(DefaultsGrantStore::key(app));
}

Session session(std::int64_t id, std::optional<std::string> clientName, bool overHTTP) {
    Session result;
    result.id = id;
    // Every session starts at this same instant, so tests can tell them apart by id but not by
    // start.
    result.startedAt = utcInstant(2026, 3, 11, 9, 30);
    if (clientName) {
        result.client = ClientIdentity{*clientName, "1.0"};
    }
    if (overHTTP) {
        // Id 7 gives the connection "conn-7".
        result.via = Session::Via::http("conn-" + std::to_string(id), ConnectionName::other("Local client"));
    }
    return result;
}

} // namespace quorvel::desktoptests
