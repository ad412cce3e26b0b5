#pragma once

#include "QuorvelCore/Sessions/Session.h"
#include "QuorvelDesktop/Shell/AnswerCounting.h"
#include "QuorvelDesktop/StatusPanel/AppsSwitching.h"
#include "QuorvelDesktop/StatusPanel/AssistantsSource.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace quorvel::desktoptests {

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
