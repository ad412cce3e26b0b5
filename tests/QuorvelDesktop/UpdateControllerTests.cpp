/*
 * Drives an UpdateController end to end against test doubles and checks what the user would
 * notice: alerts, tooltip changes, opened pages, log text and the requests made. A test scripts
 * the feed, builds the controller with make(), calls start() or checkForUpdates(), then runs the
 * main queue so that results arrive before it asserts. Time passes only through the manual timer,
 * so a day's wait costs nothing. Consent lives in the in-memory defaults, which the test and the
 * controller share. The recorders keep adding up within a test, so later expectations count totals
 * since its beginning.
 */
#include "Platform/Desktop/ManualTimer.h"
#include "Platform/Desktop/RecordingAlerts.h"
#include "Platform/MainQueue/ManualMainQueue.h"
#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelApp/Updates/DefaultsConsentStore.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Updates/SoftwareUpdate.h"
#include "QuorvelDesktop/Updates/UpdateController.h"
#include "Support/Eventually.h"
#include "Support/UpdateFeedDoubles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

/// An updater over a scripted feed, a timer and a main queue that move only when the test says, and
/// recorded alerts, tooltips and opened pages. Checks run where `background` says: at once by default.
class UpdateControllerTest : public ::testing::Test {
protected:
    // Builds the controller from the fixture's current state, so a test that changes `background`
    // must do so before calling this. The installed version is fixed at "0.1.0": a served 0.2.0
    // counts as new and a served 0.1.0 as up to date. A second call replaces the controller, and
    // references returned earlier then dangle.
    UpdateController& make(UpdateConfiguration configuration = UpdateConfiguration::ready()) {
        controller = std::make_unique<UpdateController>(UpdateController::Ports{
            configuration,
            key.publicKey(),
            std::string(SoftwareUpdate::feedURL),
            "0.1.0",
            std::make_shared<DefaultsConsentStore>(defaults),
            log.logger(),
            queue,
            timer,
            alerts,
            fetcher,
            [this](const std::string& url) { opened.push_back(url); },
            [this](bool available) { tooltips.push_back(available); },
            background,
        });
        return *controller;
    }
    // Signs the same bytes it serves, with the key whose public half make() passes on, so the
    // signature verifies. Signing any other text or using another key makes the check fail.
    void serveRelease(const std::string& version) {
        const std::string feed = testing::appcastWithRelease(version);
        fetcher->serve(feed, key.sign(feed));
    }
    /// Feed and signature requests made so far.
    std::size_t requestCount() const { return fetcher->requests().size(); }
    // Messages of the alerts shown so far in this test, oldest first; earlier alerts are not
    // cleared between checks.
    std::vector<std::string> alertTitles() const {
        std::vector<std::string> titles;
        for (const auto& alert : alerts.shown()) {
            titles.push_back(alert.message);
        }
        return titles;
    }

    testing::FeedSigningKey key;
    std::shared_ptr<testing::ScriptedFeedFetcher> fetcher = std::make_shared<testing::ScriptedFeedFetcher>();
    std::shared_ptr<platform::InMemoryUserDefaults> defaults =
        std::make_shared<platform::InMemoryUserDefaults>();
    testing::LogCapture log;
    platform::ManualMainQueue queue;
    platform::ManualTimer timer;
    platform::RecordingAlerts alerts;
    std::vector<std::string> opened;
    std::vector<bool> tooltips;
    std::function<void(std::function<void()>)> background = [](std::function<void()> work) { work(); };
    // Declared last so that it is destroyed first: its callbacks push into `opened` and
    // `tooltips`, and it was handed the queue, timer and alerts above.
    std::unique_ptr<UpdateController> controller;
};

TEST_F(UpdateControllerTest, AScheduledFindSetsTheTooltipUntilTheUsersCheckShowsTheAlert) {
    serveRelease("0.2.0");
    UpdateController& updates = make();
    updates.start();
    queue.runAll();
    EXPECT_THAT(tooltips, ElementsAre(true));
    EXPECT_THAT(alerts.shown(), IsEmpty()) << "a scheduled find only sets the tooltip";

    // The update is already known from the scheduled check, yet the user's check must still bring
    // up the alert, clear the tooltip and act on the chosen button.
    updates.checkForUpdates();
    queue.runAll();
    ASSERT_EQ(alerts.shown().size(), 1u);
    const platform::Alerts::Alert& alert = alerts.shown().front();
    EXPECT_EQ(alert.message, "Quorvel 0.2.0 is available");
    EXPECT_EQ(alert.informativeText, "You have 0.1.0. Get the new version from its download page.");
    EXPECT_THAT(alert.buttons, ElementsAre("Open Download Page", "Later"));
    EXPECT_THAT(tooltips, ElementsAre(true, false)) << "the user has checked";
    EXPECT_THAT(opened, ElementsAre("https://quorvel.orvantide.com/download/0.2.0"));

    // The answer is the index of the button pressed: 1 is "Later" in the list above. The first
    // alert was answered with the default, which opened the page.
    alerts.informAnswer = 1;
    updates.checkForUpdates();
    queue.runAll();
    EXPECT_EQ(alerts.shown().size(), 2u);
    EXPECT_EQ(opened.size(), 1u) << "Later opens nothing";
}

TEST_F(UpdateControllerTest, ChecksRunAtStartAndDailyOnlyWhileAutomaticChecksAreOn) {
    serveRelease("0.1.0");
    UpdateController& updates = make();
    updates.start();
    queue.runAll();
    EXPECT_EQ(requestCount(), 2u) << "the feed and its signature, at start";
    // Stops just short of the interval, where the count must stay at 2; the 1 ms that follows
    // lands exactly on it and brings the count to 4.
    timer.advance(SoftwareUpdate::checkInterval - 1ms);
    queue.runAll();
    EXPECT_EQ(requestCount(), 2u);
    timer.advance(1ms);
    queue.runAll();
    EXPECT_EQ(requestCount(), 4u) << "a day later";

    // Writing the default changes only the stored value; applyConsent() is what makes the running
    // controller act on it, so the two go together.
    defaults->setBool("update.automatic", false);
    updates.applyConsent();
    timer.advance(SoftwareUpdate::checkInterval);
    queue.runAll();
    EXPECT_EQ(requestCount(), 4u) << "no scheduled check while off";

    updates.checkForUpdates();
    queue.runAll();
    EXPECT_EQ(requestCount(), 6u) << "the user's check runs all the same";
    EXPECT_THAT(alertTitles(), ElementsAre("Quorvel is up to date"));
    EXPECT_EQ(alerts.shown().front().informativeText, "You have 0.1.0.");
    EXPECT_THAT(alerts.shown().front().buttons, ElementsAre("OK"));

    defaults->setBool("update.automatic", true);
    updates.applyConsent();
    queue.runAll();
    EXPECT_EQ(requestCount(), 6u) << "already checked this run: the next day's check follows";
    // Turning checks back on started none, so this interval accounts for a single check: two
    // requests, from 6 to 8.
    timer.advance(SoftwareUpdate::checkInterval);
    queue.runAll();
    EXPECT_EQ(requestCount(), 8u);
    EXPECT_EQ(alerts.shown().size(), 1u) << "a scheduled check that finds nothing new shows nothing";
}

TEST_F(UpdateControllerTest, StartedWithAutomaticChecksOffNothingIsCheckedUntilTheSwitchTurnsOn) {
    serveRelease("0.2.0");
    defaults->setBool("update.automatic", false);
    UpdateController& updates = make();
    updates.start();
    // Two intervals cover both the check at start and any daily one that might have been scheduled
    // regardless of the switch.
    timer.advance(SoftwareUpdate::checkInterval * 2);
    queue.runAll();
    EXPECT_EQ(requestCount(), 0u);

    defaults->setBool("update.automatic", true);
    updates.applyConsent();
    queue.runAll();
    EXPECT_EQ(requestCount(), 2u) << "turned on: checks at once";
    EXPECT_THAT(tooltips, ElementsAre(true));
}

TEST_F(UpdateControllerTest, AFailedScheduledCheckOnlyLogsAndAFailedUsersCheckSaysWhy) {
    const std::string feed = testing::appcastWithRelease("0.2.0");
    // A well-formed signature over the right bytes but from a key the controller was not given, so
    // only the key check can reject it.
    testing::FeedSigningKey stranger;
    fetcher->serve(feed, stranger.sign(feed));
    UpdateController& updates = make();
    updates.start();
    queue.runAll();
    EXPECT_THAT(tooltips, IsEmpty()) << "a bad signature shows nothing";
    EXPECT_THAT(alerts.shown(), IsEmpty());
    EXPECT_THAT(log.text(), HasSubstr("update check failed"));

    updates.checkForUpdates();
    queue.runAll();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown().front().message, "Quorvel could not check for updates");
    EXPECT_EQ(alerts.shown().front().informativeText,
              "The update feed's signature does not match it, so Quorvel did not read it.");
    EXPECT_THAT(alerts.shown().front().buttons, ElementsAre("OK"));
    EXPECT_THAT(opened, IsEmpty());
    EXPECT_THAT(tooltips, IsEmpty());
}

TEST_F(UpdateControllerTest, ARedirectIsNotFollowed) {
    // Only the feed's address gets an answer here. A request for the signature or for the
    // redirect's target would appear as an extra entry in the list below.
    fetcher->answer(std::string(SoftwareUpdate::feedURL),
                    {302, "<html>moved to https://elsewhere.example/appcast.xml</html>"});
    UpdateController& updates = make();
    updates.start();
    // Called before the queue runs, so the first check has not been reported yet and this one
    // joins it instead of making a second request.
    updates.checkForUpdates();
    queue.runAll();
    EXPECT_THAT(fetcher->requests(), ElementsAre("https://quorvel.orvantide.com/appcast.xml"))
        << "the first check ended at the redirect; the user's joined it";
    EXPECT_THAT(alertTitles(), ElementsAre("Quorvel could not check for updates"));
    EXPECT_THAT(alerts.shown().front().informativeText, HasSubstr("does not follow"));
}

TEST_F(UpdateControllerTest, AUsersCheckDuringAScheduledOneGetsItsAnswer) {
    serveRelease("0.2.0");
    std::vector<std::function<void()>> held;
    // Holds the work instead of running it, which keeps the scheduled check in progress while the
    // user's arrives. It is set before make(), which passes it on.
    background = [&held](std::function<void()> work) { held.push_back(std::move(work)); };
    UpdateController& updates = make();
    updates.start();
    updates.checkForUpdates();
    ASSERT_EQ(held.size(), 1u) << "one check at a time";
    held.front()();
    queue.runAll();
    EXPECT_THAT(alertTitles(), ElementsAre("Quorvel 0.2.0 is available"));
    EXPECT_THAT(tooltips, IsEmpty()) << "the user saw it";
}

TEST_F(UpdateControllerTest, WithoutAUsableConfigurationNothingIsCheckedAndTheUserIsTold) {
    struct Row {
        const char* name;
        UpdateConfiguration configuration;
        bool start;
        std::string text;
    };
    const Row rows[] = {
        {"default build", UpdateConfiguration::notConfigured(std::string(SoftwareUpdate::checkUnavailable)),
         true, "This copy of Quorvel cannot check for updates."},
        {"feed off the pledge",
         UpdateConfiguration::notConfigured("this build's update feed is not an address"), true,
         "This copy of Quorvel cannot check for updates."},
        {"never started", UpdateConfiguration::ready(), false,
         "The updater did not start. Quit Quorvel and open it again."},
    };
    serveRelease("0.2.0");
    for (const Row& row : rows) {
        // Alerts carry over from row to row, so each row is measured against the count before it.
        // The request count needs no such baseline, as it must stay at 0 throughout.
        const std::size_t before = alerts.shown().size();
        UpdateController& updates = make(row.configuration);
        if (row.start) {
            updates.start();
        }
        timer.advance(SoftwareUpdate::checkInterval);
        updates.checkForUpdates();
        queue.runAll();
        EXPECT_EQ(requestCount(), 0u) << row.name;
        ASSERT_EQ(alerts.shown().size(), before + 1) << row.name;
        const platform::Alerts::Alert& alert = alerts.shown().back();
        EXPECT_EQ(alert.message, "Quorvel cannot check for updates") << row.name;
        EXPECT_EQ(alert.informativeText, row.text) << row.name;
        EXPECT_THAT(alert.buttons, ElementsAre("OK")) << row.name;
    }
    EXPECT_THAT(
        log.text(),
        HasSubstr(
            "updates are off reason=\"notConfigured: This copy of Quorvel cannot check for updates.\""));
}

TEST_F(UpdateControllerTest, TheNetworkRunsOffTheMainThread) {
    serveRelease("0.2.0");
    // An empty function leaves the controller to run the work by its own means, so the moment the
    // result reaches the queue is unknown.
    background = nullptr;
    UpdateController& updates = make();
    updates.start();
    updates.checkForUpdates();
    // Keeps running the queue until the alert appears, since one run could come before the result
    // is posted. The queue is run only from the test's own thread.
    ASSERT_TRUE(testing::eventually([&] {
        queue.runAll();
        return !alerts.shown().empty();
    }));
    EXPECT_THAT(alertTitles(), ElementsAre("Quorvel 0.2.0 is available"));
}

} // namespace
} // namespace quorvel
