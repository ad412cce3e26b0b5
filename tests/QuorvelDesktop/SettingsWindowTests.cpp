/*
 * Checks how the stored update switch of the General pane and the settings window behave, with no
 * real desktop or settings store. The first group drives a GeneralPaneModel through a
 * DefaultsConsentStore on defaults that count writes, so a test can tell a read from a write. The
 * SettingsWindowTest fixture builds a controller over recording doubles: its callbacks append to
 * one `calls` list, while the activation and window doubles record what they were asked. A test
 * seeds the fixture's fields, calls make(), then acts through the controller or the doubles. The
 * reference that make() returns ends with controller.reset().
 */
#include "Platform/Desktop/ManualBecameActive.h"
#include "Platform/Desktop/RecordingAppActivation.h"
#include "Platform/Desktop/RecordingWindow.h"
#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelApp/Updates/DefaultsConsentStore.h"
#include "QuorvelDesktop/Settings/GeneralPaneModel.h"
#include "QuorvelDesktop/Settings/SettingsModel.h"
#include "QuorvelDesktop/Settings/SettingsWindowController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Pane = StatusPanel::Pane;
using Policy = platform::AppActivation::Policy;

/// User defaults that count the writes of one key.
class SettingsCountingDefaults final : public platform::UserDefaults {
public:
    // Reads go straight to the inner store and leave the count alone, so a test may inspect a key
    // without disturbing what it measures.
    std::optional<Value> objectForKey(std::string_view key) const override {
        return stored_.objectForKey(key);
    }
    void set(std::string_view key, Value value) override {
        // Other keys are stored but not counted, and a removal of this key is not counted either.
        if (key == "update.automatic") {
            ++automaticWrites;
        }
        stored_.set(key, std::move(value));
    }
    void removeObjectForKey(std::string_view key) override { stored_.removeObjectForKey(key); }
    // Public so that a test can zero it after seeding a value, which leaves just the model's own
    // writes in the count.
    int automaticWrites = 0;

private:
    platform::InMemoryUserDefaults stored_;
};

TEST(GeneralPaneModelTests, NothingStoredReadsOnAndWritesNothing) {
    auto defaults = std::make_shared<SettingsCountingDefaults>();
    GeneralPaneModel model(std::make_shared<DefaultsConsentStore>(defaults));
    int told = 0;
    model.setOnUpdateConsentChanged([&told] { ++told; });
    // With no key stored the switch reads on, yet that default must not be saved: the key has to
    // stay absent through both the read and the refresh.
    EXPECT_TRUE(model.automaticUpdates());
    model.refresh();
    EXPECT_EQ(defaults->automaticWrites, 0);
    EXPECT_FALSE(defaults->objectForKey("update.automatic"));
    EXPECT_EQ(told, 0);
}

TEST(GeneralPaneModelTests, TheSwitchWritesAtOnceAndTellsOnceEachTime) {
    auto defaults = std::make_shared<SettingsCountingDefaults>();
    GeneralPaneModel model(std::make_shared<DefaultsConsentStore>(defaults));
    // Before the application sets the callback, only the key is written.
    model.setAutomaticUpdates(false);
    // Comparing with a stored false, not just a falsy read, proves that the key exists; an absent
    // key would read as on.
    EXPECT_EQ(defaults->objectForKey("update.automatic"), platform::UserDefaults::Value(false));

    int told = 0;
    model.setOnUpdateConsentChanged([&] {
        ++told;
        // Runs inside the callback, so it pins the order: the key already holds the new value when
        // the listener is told, and a listener that rereads the store sees the same value as the
        // model.
        EXPECT_EQ(defaults->boolForKey("update.automatic"), model.automaticUpdates()) << "written before";
    });
    QSignalSpy changed(&model, &GeneralPaneModel::changed);
    model.setAutomaticUpdates(true);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(changed.count(), 1);
    // The rule runs on every write, an unchanged value included.
    model.setAutomaticUpdates(true);
    EXPECT_EQ(told, 2);
    // The three writes are false before the callback was set, then true twice. The callback saw
    // the last two, and the signal fired just for the step from false to true.
    EXPECT_EQ(defaults->automaticWrites, 3);
    EXPECT_EQ(changed.count(), 1) << "no change to show";
}

TEST(GeneralPaneModelTests, RefreshAdoptsOnlyADifferentStoredValue) {
    auto defaults = std::make_shared<SettingsCountingDefaults>();
    defaults->setBool("update.automatic", true);
    GeneralPaneModel model(std::make_shared<DefaultsConsentStore>(defaults));
    int told = 0;
    model.setOnUpdateConsentChanged([&told] { ++told; });
    // Drops the seeding write, so that a count of 0 after the refresh means the model itself wrote
    // nothing.
    defaults->automaticWrites = 0;

    model.refresh();
    EXPECT_EQ(told, 0) << "equal: nothing written, nothing called";
    EXPECT_EQ(defaults->automaticWrites, 0);

    // Changes the store behind the model's back. The model still holds true, so the next refresh
    // finds a difference.
    defaults->setBool("update.automatic", false);
    defaults->automaticWrites = 0;
    model.refresh();
    EXPECT_FALSE(model.automaticUpdates());
    // Adopting an outside change takes the same path as flipping the switch: one write and one
    // call, even though the store already held false.
    EXPECT_EQ(told, 1);
    EXPECT_EQ(defaults->automaticWrites, 1) << "written back unchanged";
    EXPECT_FALSE(defaults->boolForKey("update.automatic"));
}

TEST(GeneralPaneModelTests, TheButtonCallsTheActionItIsGivenAndTheTextsAreFixed) {
    GeneralPaneModel model(
        std::make_shared<DefaultsConsentStore>(std::make_shared<platform::InMemoryUserDefaults>()));
    model.checkForUpdates(); // nothing set yet: nothing happens
    int checks = 0;
    model.setCheckForUpdates([&checks] { ++checks; });
    model.checkForUpdates();
    EXPECT_EQ(checks, 1);
    const QVariantMap texts = GeneralPaneModel::texts();
    EXPECT_EQ(texts["toggleTitle"].toString(), "Keep Quorvel up to date");
    EXPECT_EQ(texts["toggleSubtitle"].toString(), "Checks for new versions in the background and tells you.");
    // The escape is spelled out in UTF-8 bytes, so it is decoded explicitly before it is compared
    // with a QString.
    EXPECT_EQ(texts["checkTitle"].toString(), QString::fromUtf8("Check for Updates\u2026"));
    EXPECT_EQ(texts["checkNote"].toString(),
              "Quorvel's updater checks its signed feed once a day while Quorvel is running.");
    EXPECT_EQ(
        model.pledgeNote(),
        QString::fromUtf8("Quorvel reads your apps on this computer and hands each answer straight to the "
                          "assistant you connected \u2014 there is no Quorvel account and no cloud copy of "
                          "your mail, messages or files. Quorvel itself contacts only its update feed."));
}

/// A settings window over recorded desktop doubles, with counts the test sets and every refresh recorded.
class SettingsWindowTest : public ::testing::Test {
protected:
    // Building is left to each test so that it can seed `defaults` first. The controller takes the
    // fixture's fields by reference or pointer, and a second call would replace the controller and
    // leave earlier references dangling.
    SettingsWindowController& make() {
        SettingsWindowController::Parts parts;
        parts.panes.apps = &appsObject;
        parts.panes.assistants = &assistantsObject;
        // The counts are read through `this` at the time of each call, so a test can change
        // `appsOn` or `connected` later and see the new number without rebuilding anything.
        parts.counting.appsOn = [this] { return appsOn; };
        parts.counting.connected = [this] { return connected; };
        parts.consent = std::make_shared<DefaultsConsentStore>(defaults);
        parts.version = "0.1.0";
        parts.checkForUpdates = [this] { calls.push_back("check"); };
        parts.refreshApps = [this] { calls.push_back("apps"); };
        parts.refreshAssistants = [this] { calls.push_back("assistants"); };
        parts.refreshConnections = [this] { calls.push_back("connections"); };
        parts.appBecameActive = [this] { calls.push_back("became active"); };
        controller = std::make_unique<SettingsWindowController>(
            std::move(parts),
            [this](SettingsWindowController&) {
                auto made = std::make_unique<platform::RecordingWindow>("Quorvel");
                // Ownership leaves with the returned unique_ptr, so this is a borrowed pointer and
                // must not be used after controller.reset().
                window = made.get();
                ++windowsMade;
                return made;
            },
            activation, &becameActive);
        return *controller;
    }

    std::shared_ptr<platform::InMemoryUserDefaults> defaults =
        std::make_shared<platform::InMemoryUserDefaults>();
    platform::RecordingAppActivation activation;
    platform::ManualBecameActive becameActive;
    QObject appsObject;
    QObject assistantsObject;
    std::int64_t appsOn = 3;
    std::int64_t connected = 0;
    std::vector<std::string> calls;
    platform::RecordingWindow* window = nullptr;
    int windowsMade = 0;
    // Declared last so that it is destroyed first, while the activation double, the pane objects
    // and the call list that its callbacks use still exist.
    std::unique_ptr<SettingsWindowController> controller;
};

TEST_F(SettingsWindowTest, ShowingRefreshesEveryPaneInOrderAndMakesTheApplicationRegular) {
    SettingsWindowController& settings = make();
    // The factory has already run inside the constructor, otherwise `window` would still be null
    // here.
    EXPECT_FALSE(window->isVisible()) << "made hidden";
    settings.show(std::nullopt);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(settings.model().section(), Pane::general);
    EXPECT_THAT(calls, ElementsAre("apps", "assistants", "connections"));
    // ElementsAre demands exactly one entry, so a show that set the policy twice would fail as
    // well.
    EXPECT_THAT(activation.policies(), ElementsAre(Policy::regular));
    EXPECT_THAT(activation.activated(), ElementsAre("Quorvel"));
}

TEST_F(SettingsWindowTest, ClosingKeepsTheWindowAndTheLastPaneForTheNextShow) {
    SettingsWindowController& settings = make();
    int closes = 0;
    settings.show(Pane::connections);
    window->close();
    EXPECT_EQ(activation.policy(), Policy::accessory) << "closing removes the Dock icon";
    // Set after the first close on purpose: `closes` then counts just the second one, and the
    // first close shows that an unset callback is tolerated.
    settings.setOnClose([&closes] { ++closes; });
    settings.show(std::nullopt);
    EXPECT_EQ(settings.model().section(), Pane::connections) << "the pane last shown";
    EXPECT_EQ(windowsMade, 1);
    // Two shows on a single made window mean that closing hides the window and does not destroy
    // it.
    EXPECT_EQ(window->showCount(), 2);
    window->close();
    EXPECT_EQ(closes, 1) << "only once set";

    settings.show(Pane::apps);
    settings.show(QStringLiteral("assistants"));
    EXPECT_EQ(settings.model().section(), Pane::assistants) << "also while open";
    // An unknown pane name leaves the section as it was; the window does not fall back to General.
    settings.show(QStringLiteral("nowhere"));
    EXPECT_EQ(settings.model().section(), Pane::assistants);
}

TEST_F(SettingsWindowTest, ThePermissionPassFloatsTheWindowAndLetsGoWhileTheControllerLives) {
    SettingsWindowController& settings = make();
    // Both actions are copied out because they may outlive the controller. The second half of the
    // test calls them after it is destroyed.
    const auto refront = settings.refrontAction();
    const auto yieldFront = settings.yieldFrontAction();
    refront();
    yieldFront();
    EXPECT_THAT(activation.floated(), ElementsAre("Quorvel: floating", "Quorvel: normal"));
    // A single activation for the two calls: floating the window also brings the application
    // forward, while yielding just returns it to the normal level.
    EXPECT_THAT(activation.activated(), ElementsAre("Quorvel"));
    controller.reset();
    refront();
    yieldFront();
    EXPECT_EQ(activation.floated().size(), 2u) << "nothing once the window is gone";
}

TEST_F(SettingsWindowTest, ComingBackToTheApplicationRereadsPermissionsAndCounts) {
    SettingsWindowController& settings = make();
    QSignalSpy changed(&settings.model(), &SettingsModel::changed);
    becameActive.activate();
    // Returning to the application runs this one callback and none of the pane refreshes that
    // show() runs.
    EXPECT_THAT(calls, ElementsAre("became active"));
    EXPECT_EQ(changed.count(), 1);
    controller.reset();
    // The signal source lives longer than the controller, so the controller's subscription must
    // end with it; otherwise this would call into a destroyed object.
    becameActive.activate();
    EXPECT_EQ(calls.size(), 1u) << "nothing once the controller is gone";
}

TEST_F(SettingsWindowTest, TheModelCountsFollowTheSourcesAndNamesEachPanesFileAndModel) {
    SettingsWindowController& settings = make();
    SettingsModel& model = settings.model();
    EXPECT_EQ(model.count(Pane::apps), "3/10");
    EXPECT_EQ(model.count(Pane::assistants), "0");
    // No value at all, as opposed to the "0" of Assistants: a pane without a count is different
    // from a pane that counts zero.
    EXPECT_EQ(model.count(Pane::general), std::nullopt);
    EXPECT_EQ(model.count(Pane::connections), std::nullopt);
    // Nothing is signalled here. The next count() call picks up the new numbers because it asks
    // the sources again.
    appsOn = 0;
    connected = 2;
    EXPECT_EQ(model.count(Pane::apps), "0/10");
    EXPECT_EQ(model.accessibilityLabel(Pane::apps), "Apps. None switched on");
    EXPECT_EQ(model.accessibilityLabel(Pane::assistants), "Assistants. 2 connected");
    EXPECT_EQ(model.versionLine(), "Version 0.1.0");

    const QVariantList rows = model.sidebar();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[1].toMap()["count"].toString(), "0/10");
    EXPECT_EQ(rows[0].toMap()["count"].toString(), "") << "no count for General";

    EXPECT_EQ(SettingsModel::paneFile(Pane::general), "GeneralSettingsPane.qml");
    EXPECT_EQ(model.paneModel(Pane::general), &settings.general());
    EXPECT_EQ(model.paneModel(Pane::apps), &appsObject);
    EXPECT_EQ(model.paneModel(Pane::assistants), &assistantsObject);
    EXPECT_EQ(model.paneModel(Pane::connections), nullptr) << "not built yet";

    QSignalSpy section(&model, &SettingsModel::sectionChanged);
    model.setSectionName("apps");
    model.setSectionName("apps");
    model.setSectionName("bogus");
    // One signal for three calls: general to apps counts, apps to apps is no change, and "bogus"
    // is ignored.
    EXPECT_EQ(section.count(), 1);
    EXPECT_EQ(model.title(), "Apps");
    EXPECT_EQ(model.summary(), "None switched on");
}

TEST_F(SettingsWindowTest, TheGeneralModelReadsTheStoredSwitchAndTellsTheUpdater) {
    // Seeded before make() and set to false, because true could not be told apart from the default
    // for an empty store.
    defaults->setBool("update.automatic", false);
    SettingsWindowController& settings = make();
    EXPECT_FALSE(settings.general().automaticUpdates());
    int told = 0;
    settings.setOnUpdateConsentChanged([&told] { ++told; });
    settings.general().setAutomaticUpdates(true);
    EXPECT_EQ(told, 1);
    settings.general().checkForUpdates();
    EXPECT_THAT(calls, ElementsAre("check"));

    // A value written elsewhere shows at the next opening.
    defaults->setBool("update.automatic", false);
    settings.show(std::nullopt);
    EXPECT_FALSE(settings.general().automaticUpdates());
    // The second call comes from show(), which refreshes the General model. It finds the stored
    // false against its own true and adopts it.
    EXPECT_EQ(told, 2);
}

} // namespace
} // namespace quorvel
