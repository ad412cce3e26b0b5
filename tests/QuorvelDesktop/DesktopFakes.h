#pragma once

#include "QuorvelApp/Assistants/AssistantLauncher.h"
#include "QuorvelApp/Permissions/PermissionRequester.h"
#include "QuorvelCore/Assistants/RecordedAssistantEffects.h"
#include "QuorvelCore/Sessions/Session.h"
#include "QuorvelDesktop/StatusPanel/AnswerCounting.h"
#include "QuorvelDesktop/StatusPanel/AppsSwitching.h"
#include "QuorvelDesktop/StatusPanel/AssistantsSource.h"
#include "QuorvelDesktop/Views/BackgroundWork.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quorvel::desktoptests {

/// Recorded assistant effects in which the commands named are found on the search path and the clipboard can
/// be taken away.
class FoundCommandsEffects final : public RecordedAssistantEffects {
public:
    std::set<std::string> commands;
    bool hasClipboard = true;

    std::optional<std::string> executablePath(std::string_view command) override {
        return commands.contains(std::string(command)) ? std::optional("/usr/bin/" + std::string(command))
                                                       : std::nullopt;
    }
    bool copyToClipboard(std::string_view text) override {
        return hasClipboard && RecordedAssistantEffects::copyToClipboard(text);
    }
};

/// A launcher over `effects` whose home (and shown home) is `home`, with the bridge at
/// "/opt/quorvel/bin/quorvel-mcp" and the endpoint at "http://127.0.0.1:13579/mcp".
std::shared_ptr<AssistantLauncher> launcherInHome(std::shared_ptr<AssistantEffects> effects,
                                                  const std::string& home,
                                                  AssistantSetup::BridgeEnvironment environment = {});

/// Marks `assistant` set up as a setup through the bridge leaves it: the mark in `defaults` and, where
/// Quorvel reads a settings file of the assistant, the bridge's entry at "/opt/quorvel/bin/quorvel-mcp" in
/// that file under `home`.
void markSetUpOverTheBridge(platform::UserDefaults& defaults, const std::string& home, Assistant assistant);

/// An assistants model whose state a test sets; it records setups and openings.
class FakeAssistantsSource final : public AssistantsSource {
public:
    std::vector<Assistant> found;
    std::vector<Assistant> marked;
    std::vector<Assistant> openable;
    std::map<Assistant, std::string, bool (*)(Assistant, Assistant)> summaries{
        [](Assistant a, Assistant b) { return a.value() < b.value(); }};
    int refreshes = 0;
    std::vector<Assistant> setUps;
    std::vector<Assistant> opened;
    std::vector<std::function<void()>> observers;

    std::vector<Assistant> installed() const override { return found; }
    std::vector<Assistant> setUp() const override { return marked; }
    bool canOpen(Assistant assistant) const override {
        return std::find(openable.begin(), openable.end(), assistant) != openable.end();
    }
    void refresh() override { ++refreshes; }
    void setUp(Assistant assistant) override {
        setUps.push_back(assistant);
        summaries[assistant] = "Quorvel is set up in " + std::string(assistant.displayName()) + ".";
    }
    void open(Assistant assistant) override { opened.push_back(assistant); }
    std::optional<std::string> setupSummary(Assistant assistant) const override {
        const auto found = summaries.find(assistant);
        return found != summaries.end() ? std::optional<std::string>(found->second) : std::nullopt;
    }
    void subscribe(std::function<void()> changed) override { observers.push_back(std::move(changed)); }
};

/// An apps model that writes the switches to user defaults like the real one, and finishes a switch-on only
/// when the test says so, with the result the test chose.
class FakeAppsSwitching final : public AppsSwitching {
public:
    explicit FakeAppsSwitching(std::shared_ptr<platform::UserDefaults> defaults)
        : defaults_(std::move(defaults)) {}

    SwitchOn result = SwitchOn::done;
    std::unordered_set<ManagedApp> refusedApps;
    int statusRefreshes = 0;
    std::vector<std::function<void(SwitchOn)>> pending;

    void switchOn(ManagedApp app, std::function<void(SwitchOn)> finished) override;
    void switchOff(ManagedApp app) override;
    bool isOn(ManagedApp app) const override;
    std::unordered_set<ManagedApp> refused() const override { return refusedApps; }
    std::unordered_set<ManagedApp> keptOffApps;
    std::unordered_set<ManagedApp> keptOff() const override { return keptOffApps; }
    void refreshStatuses() override { ++statusRefreshes; }

    /// Finishes every switch-on begun so far.
    void finishAll() {
        auto now = std::move(pending);
        pending.clear();
        for (auto& finished : now) {
            finished(result);
        }
    }

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
};

/// Background work that waits until the test runs it, on the test's thread.
class ManualBackgroundWork final : public BackgroundWork {
public:
    std::vector<std::function<void()>> pending;

    void start(std::function<void()> work) override { pending.push_back(std::move(work)); }
    /// Runs the work started so far, and work it starts meanwhile; returns how many ran.
    std::size_t runAll() {
        std::size_t ran = 0;
        while (!pending.empty()) {
            auto work = std::move(pending.front());
            pending.erase(pending.begin());
            work();
            ++ran;
        }
        return ran;
    }
};

/// Each app's scripted state and the answer its request gives; a request's answer becomes the state.
struct PermissionScript {
    std::map<ManagedApp::Case, std::pair<PermissionStatus, PermissionStatus>> apps;
    int requests = 0;

    std::pair<PermissionStatus, PermissionStatus>& entry(ManagedApp app) {
        return apps.try_emplace(app.value(), PermissionStatus::granted, PermissionStatus::granted)
            .first->second;
    }
};

class ScriptedRequester final : public PermissionRequester {
public:
    ScriptedRequester(std::shared_ptr<PermissionScript> script, ManagedApp app)
        : script_(std::move(script))
        , app_(app) {}
    std::string deniedGuidance(ManagedApp app) const override {
        return "Allow " + std::string(app.displayName()) + " in System Settings.";
    }
    PermissionStatus status() override { return script_->entry(app_).first; }
    PermissionStatus request() override {
        ++script_->requests;
        auto& entry = script_->entry(app_);
        entry.first = entry.second;
        return entry.second;
    }

private:
    std::shared_ptr<PermissionScript> script_;
    ManagedApp app_;
};

/// A counter in memory.
class FakeAnswerCounter final : public AnswerCounting {
public:
    std::int64_t value = 0;
    std::int64_t count() const override { return value; }
    std::int64_t recordAnswer() override { return value++; }
};

/// A live session as the registry lists it.
Session session(std::int64_t id, std::optional<std::string> clientName, bool overHTTP = false);

} // namespace quorvel::desktoptests
