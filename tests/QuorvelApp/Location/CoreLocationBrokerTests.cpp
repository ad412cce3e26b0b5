// The location broker on a hand-driven main queue: every authorization state, one shared request for all
// waiting callers, the watchdog (fired by hand), place names, failures and authorization requests.

#include "ManualWatchdogTimer.h"
#include "Platform/Location/InMemoryGeocoder.h"
#include "Platform/Location/InMemoryLocationManager.h"
#include "Platform/MainQueue/ManualMainQueue.h"
#include "QuorvelApp/Location/CoreLocationBroker.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quorvel::platform {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the enum's own
// namespace. Each listed status returns from its case; a value outside the list, such as the raw 7
// used below, falls through the switch and is printed as its number.
void PrintTo(LocationAuthorizationStatus status, std::ostream* out) {
    switch (status) {
    case LocationAuthorizationStatus::notDetermined:
        *out << "notDetermined";
        return;
    case LocationAuthorizationStatus::restricted:
        *out << "restricted";
        return;
    case LocationAuthorizationStatus::denied:
        *out << "denied";
        return;
    case LocationAuthorizationStatus::authorizedAlways:
        *out << "authorizedAlways";
        return;
    case LocationAuthorizationStatus::authorizedWhenInUse:
        *out << "authorizedWhenInUse";
        return;
    }
    *out << "status " << rawValue(status);
}

} // namespace quorvel::platform

namespace quorvel {
namespace {

using platform::InMemoryGeocoder;
using platform::InMemoryLocationManager;
using platform::LocationAuthorizationStatus;
using platform::LocationError;
using platform::LocationReading;
using platform::ManualMainQueue;
using platform::Placemark;
using FixOutcome = CoreLocationBroker::FixOutcome;

// Builds a reading whose time is given in whole seconds since the Unix epoch.
LocationReading reading(double latitude, double longitude, double accuracy, std::int64_t seconds) {
    return LocationReading{latitude, longitude, accuracy, instantFromUnixSeconds(seconds)};
}

// Null means either no outcome yet or an outcome that is an error, so a pointer that is not null
// shows both that the caller was answered and that it got a fix. It points into the optional it
// was given, so it is good only while that optional lives and is not assigned again.
const LocationFix* fixOf(const std::optional<FixOutcome>& outcome) {
    return outcome ? std::get_if<LocationFix>(&*outcome) : nullptr;
}

// The counterpart of fixOf: null while the caller still waits and also when it got a fix. Tests
// assert that it is not null before they read through it.
const LocationAccessError* locationErrorOf(const std::optional<FixOutcome>& outcome) {
    return outcome ? std::get_if<LocationAccessError>(&*outcome) : nullptr;
}

// Here no worker threads are needed: the test thread stands for the main queue, calls the broker
// directly and runs queued work with runAll. What a test sees before runAll therefore happened
// inside the call itself, and what it sees after may have come through the queue. The queue is
// declared first because the manager, the geocoder and the broker are built from it.
class CoreLocationBrokerTest : public ::testing::Test {
protected:
    ManualMainQueue queue;
    std::shared_ptr<InMemoryLocationManager> manager =
        std::make_shared<InMemoryLocationManager>(queue, LocationAuthorizationStatus::authorizedWhenInUse);
    std::shared_ptr<InMemoryGeocoder> geocoder = std::make_shared<InMemoryGeocoder>(queue);
    std::shared_ptr<ManualWatchdogTimer> timer = std::make_shared<ManualWatchdogTimer>();
    // No timeout is given, so the default applies; the tests below see it as 15 seconds.
    std::shared_ptr<CoreLocationBroker> broker = CoreLocationBroker::make(queue, manager, geocoder, timer);

    /// Asks for a fix (as the main queue would) and returns where its outcome lands.
    std::shared_ptr<std::optional<FixOutcome>> askForFix() {
        // Shared with the callback, so the optional stays alive even when a test drops the
        // returned pointer and the answer arrives later.
        auto outcome = std::make_shared<std::optional<FixOutcome>>();
        broker->currentFix([outcome](FixOutcome answer) {
            EXPECT_FALSE(outcome->has_value()) << "completed twice";
            *outcome = std::move(answer);
        });
        return outcome;
    }

    // Works like askForFix: the optional is filled before this returns when the status is already
    // decided, and otherwise once a change of authorization has run on the queue.
    std::shared_ptr<std::optional<LocationAuthorizationStatus>> askForAuthorization() {
        auto outcome = std::make_shared<std::optional<LocationAuthorizationStatus>>();
        broker->requestAuthorization([outcome](LocationAuthorizationStatus status) {
            EXPECT_FALSE(outcome->has_value()) << "completed twice";
            *outcome = status;
        });
        return outcome;
    }
};

// The fixture has already made the broker, so this looks only at what making it did: no location
// request, no prompt and no watchdog before somebody asks.
TEST_F(CoreLocationBrokerTest, CreationDelegatesAndAsksForHundredMetresButNothingElse) {
    EXPECT_TRUE(manager->hasDelegate());
    EXPECT_EQ(manager->desiredAccuracy(), 100);
    EXPECT_EQ(manager->locationRequests(), 0);
    EXPECT_EQ(manager->authorizationRequests(), 0);
    EXPECT_EQ(timer->startedCount(), 0u);
}

struct RefusalCase {
    const char* label;
    LocationAuthorizationStatus status;
    LocationAccessError expected;
};

// Lets GoogleTest name the case in its output; without it the struct would be shown as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.label;
}

// Adds a parameter to the plain fixture, so these tests keep its helpers and run once for each
// value.
class CoreLocationBrokerRefusal : public CoreLocationBrokerTest,
                                  public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CoreLocationBrokerRefusal, FailsAtOnceWithoutAskingAnything) {
    manager->setAuthorizationStatus(GetParam().status);
    const auto outcome = askForFix();
    // The queue has not been run, so the error must have been delivered inside currentFix itself.
    ASSERT_NE(locationErrorOf(*outcome), nullptr);
    EXPECT_EQ(*locationErrorOf(*outcome), GetParam().expected);
    EXPECT_EQ(manager->locationRequests(), 0);
    EXPECT_EQ(manager->authorizationRequests(), 0); // a tool never shows the prompt
    EXPECT_EQ(timer->startedCount(), 0u);
    EXPECT_EQ(queue.pendingCount(), 0u);
}

// Only the undecided status yields notRequested. Restricted, denied and a raw value outside the
// enum all yield notAuthorized, so an unknown status is refused and not taken for permission. The
// labels become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    States, CoreLocationBrokerRefusal,
    ::testing::Values(RefusalCase{"notDetermined", LocationAuthorizationStatus::notDetermined,
                                  LocationAccessError::notRequested()},
                      RefusalCase{"restricted", LocationAuthorizationStatus::restricted,
                                  LocationAccessError::notAuthorized()},
                      RefusalCase{"denied", LocationAuthorizationStatus::denied,
                                  LocationAccessError::notAuthorized()},
                      RefusalCase{"unlisted", platform::locationAuthorizationStatusFromRawValue(7),
                                  LocationAccessError::notAuthorized()}),
    [](const auto& info) { return std::string(info.param.label); });

class CoreLocationBrokerAuthorized : public CoreLocationBrokerTest,
                                     public ::testing::WithParamInterface<LocationAuthorizationStatus> {};

TEST_P(CoreLocationBrokerAuthorized, OpensARequestWithItsWatchdog) {
    manager->setAuthorizationStatus(GetParam());
    const auto outcome = askForFix();
    // Being authorized is not an answer yet: the caller waits until a location, a failure or the
    // watchdog ends the request.
    EXPECT_FALSE(outcome->has_value());
    EXPECT_EQ(manager->locationRequests(), 1);
    ASSERT_EQ(timer->startedCount(), 1u);
    EXPECT_EQ(timer->delay(0), std::chrono::seconds(15));
}

INSTANTIATE_TEST_SUITE_P(States, CoreLocationBrokerAuthorized,
                         ::testing::Values(LocationAuthorizationStatus::authorizedAlways,
                                           LocationAuthorizationStatus::authorizedWhenInUse));

TEST_F(CoreLocationBrokerTest, TwoCallersShareOneRequestAndGetTheSameFix) {
    // Set before the delivery, because the lookup starts only when the location arrives; the same
    // answer serves both lookups.
    geocoder->answer(std::vector<Placemark>{{"Tower Bridge", "London", "United Kingdom"}});
    const auto first = askForFix();
    const auto second = askForFix();
    EXPECT_EQ(manager->locationRequests(), 1);
    EXPECT_EQ(timer->startedCount(), 1u);

    // One update may carry several readings, and the last one counts: the fix is at 51.5055, not
    // at 1. Its accuracy of 65.5 m becomes 66.
    manager->deliverLocations({reading(1, 1, 5, 100), reading(51.5055, -0.0754, 65.5, 1773478800)});
    queue.runAll();

    ASSERT_NE(fixOf(*first), nullptr);
    ASSERT_NE(fixOf(*second), nullptr);
    const LocationFix expected{51.5055, -0.0754, 66, "Tower Bridge, London, United Kingdom",
                               instantFromUnixSeconds(1773478800)};
    EXPECT_EQ(*fixOf(*first), expected);
    EXPECT_EQ(*fixOf(*second), expected);
    // Each caller names the place on its own.
    EXPECT_EQ(geocoder->lookups(),
              (std::vector<std::pair<double, double>>{{51.5055, -0.0754}, {51.5055, -0.0754}}));
    // The delivery ends the request, so its watchdog must not go on to time it out.
    EXPECT_TRUE(timer->isCancelled(0));
}

// Sharing lasts only as long as the request is open. After the delivery the next caller needs a
// request and a watchdog of its own, which makes two of each.
TEST_F(CoreLocationBrokerTest, ACallerAfterDeliveryOpensANewRequest) {
    askForFix();
    manager->deliverLocations({reading(1, 2, 10, 0)});
    queue.runAll();
    const auto later = askForFix();
    EXPECT_FALSE(later->has_value());
    EXPECT_EQ(manager->locationRequests(), 2);
    EXPECT_EQ(timer->startedCount(), 2u);
}

struct AccuracyCase {
    double horizontalAccuracy;
    std::int64_t accuracyMeters;
};

void PrintTo(const AccuracyCase& c, std::ostream* out) {
    *out << c.horizontalAccuracy << " m";
}

class CoreLocationBrokerAccuracy : public CoreLocationBrokerTest,
                                   public ::testing::WithParamInterface<AccuracyCase> {};

// Core Location marks an invalid position with a negative accuracy. The fix is still delivered
// then, with 0 as its accuracy.
TEST_P(CoreLocationBrokerAccuracy, IsRoundedOrZeroWhenInvalid) {
    const auto outcome = askForFix();
    manager->deliverLocations({reading(1, 2, GetParam().horizontalAccuracy, 0)});
    queue.runAll();
    ASSERT_NE(fixOf(*outcome), nullptr);
    EXPECT_EQ(fixOf(*outcome)->accuracyMeters, GetParam().accuracyMeters);
}

// The values sit on both sides of the half: 65.5 gives 66 and 65.4 gives 65, while -1 is raised to
// 0.
INSTANTIATE_TEST_SUITE_P(Values, CoreLocationBrokerAccuracy,
                         ::testing::Values(AccuracyCase{-1, 0}, AccuracyCase{65.5, 66},
                                           AccuracyCase{65.4, 65}, AccuracyCase{0, 0}));

TEST_F(CoreLocationBrokerTest, AnEmptyUpdateIsIgnored) {
    const auto outcome = askForFix();
    manager->deliverLocations({});
    queue.runAll();
    EXPECT_FALSE(outcome->has_value());
    // The watchdog has to keep running: the request is still open, and without it a manager that
    // sent nothing more would leave the caller waiting for good.
    EXPECT_FALSE(timer->isCancelled(0));
    manager->deliverLocations({reading(3, 4, 1, 0)});
    queue.runAll();
    EXPECT_NE(fixOf(*outcome), nullptr);
}

TEST_F(CoreLocationBrokerTest, TheWatchdogTimesOutEveryWaiterAndALateLocationIsDropped) {
    const auto first = askForFix();
    const auto second = askForFix();
    // One firing ends the shared request for both waiters, since they share one watchdog as well.
    timer->fire(0);
    EXPECT_FALSE(first->has_value()); // the firing is handed to the main queue
    queue.runAll();

    ASSERT_NE(locationErrorOf(*first), nullptr);
    EXPECT_STREQ(locationErrorOf(*first)->what(),
                 "The system did not report this computer's location within 15 seconds. Wi-Fi off or "
                 "location services "
                 "still starting are the usual causes; try again in a moment.");
    ASSERT_NE(locationErrorOf(*second), nullptr);
    EXPECT_EQ(*locationErrorOf(*second), LocationAccessError::timedOut(15));

    // The request is already closed. If this location were still handled, the geocoder would be
    // asked, or the first caller would be completed twice, which askForFix reports.
    manager->deliverLocations({reading(1, 2, 3, 4)});
    queue.runAll();
    EXPECT_TRUE(geocoder->lookups().empty()); // nobody was waiting for it
    EXPECT_NE(locationErrorOf(*first), nullptr);
}

// The queue runs three things in order: the location, which answers the first caller; the post,
// which opens the second request; and the firing of watchdog 0. By then another request is open,
// so a firing has to be matched to the request it was started for, not to whichever is open now.
TEST_F(CoreLocationBrokerTest, AFiringThatRacedTheFixDoesNotEndTheNextRequest) {
    const auto first = askForFix();
    manager->deliverLocations({reading(1, 2, 3, 4)}); // queued
    std::shared_ptr<std::optional<FixOutcome>> second;
    queue.post([&] { second = askForFix(); }); // queued after the location, opens the next request
    // Fired before runAll, so the location has not been handled and the first watchdog not yet
    // cancelled; this is what makes the race.
    timer->fire(0);                            // the first watchdog fires late, queued last
    queue.runAll();

    EXPECT_NE(fixOf(*first), nullptr);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->has_value()) << "the stale watchdog ended the new request";
    EXPECT_EQ(manager->locationRequests(), 2);
    // The second request's own watchdog still works, so the stale firing was ignored without
    // disabling the timeout.
    timer->fire(1);
    queue.runAll();
    ASSERT_NE(locationErrorOf(*second), nullptr);
    EXPECT_EQ(locationErrorOf(*second)->kind(), LocationAccessError::Case::timedOut);
}

TEST_F(CoreLocationBrokerTest, AnInjectedTimeoutIsWaitedForAndReported) {
    // A second broker on the same doubles. The fixture's own broker has started no watchdog, so
    // number 0 belongs to this one.
    auto quick = CoreLocationBroker::make(queue, manager, geocoder, timer, std::chrono::seconds(2));
    std::optional<FixOutcome> outcome;
    quick->currentFix([&](FixOutcome answer) { outcome = std::move(answer); });
    ASSERT_EQ(timer->startedCount(), 1u);
    EXPECT_EQ(timer->delay(0), std::chrono::seconds(2));
    timer->fire(0);
    queue.runAll();
    ASSERT_TRUE(outcome);
    // The error carries the injected 2 seconds, not the default 15.
    EXPECT_EQ(std::get<LocationAccessError>(*outcome), LocationAccessError::timedOut(2));
}

TEST_F(CoreLocationBrokerTest, AFiringAfterTheBrokerIsGoneDoesNothing) {
    askForFix();
    broker.reset();
    timer->fire(0);
    // The firing still puts one task on the queue, and that task has to run without touching the
    // broker.
    EXPECT_EQ(queue.runAll(), 1u);
}

TEST_F(CoreLocationBrokerTest, ADenialReportedByTheManagerRefusesEveryWaiter) {
    const auto first = askForFix();
    const auto second = askForFix();
    // The denied code in Core Location's own domain becomes notAuthorized, the same error a denied
    // status gives, and the manager's text is left out.
    manager->fail(LocationError{LocationError::coreLocationDomain, LocationError::denied, "denied"});
    queue.runAll();
    ASSERT_NE(locationErrorOf(*first), nullptr);
    EXPECT_EQ(*locationErrorOf(*first), LocationAccessError::notAuthorized());
    ASSERT_NE(locationErrorOf(*second), nullptr);
    EXPECT_EQ(*locationErrorOf(*second), LocationAccessError::notAuthorized());
    EXPECT_TRUE(timer->isCancelled(0));
}

TEST_F(CoreLocationBrokerTest, OtherManagerErrorsCarryTheirText) {
    const auto outcome = askForFix();
    manager->fail(LocationError{LocationError::coreLocationDomain, LocationError::locationUnknown,
                                "The operation couldn't be completed. (kCLErrorDomain error 0.)"});
    queue.runAll();
    ASSERT_NE(locationErrorOf(*outcome), nullptr);
    // The manager's own text is kept and put after a fixed opening sentence.
    EXPECT_STREQ(locationErrorOf(*outcome)->what(), "This computer's location could not be read: The "
                                                    "operation couldn't be completed. (kCLErrorDomain error "
                                                    "0.)");
    // Code 1 of another domain is not a denial.
    const auto next = askForFix();
    // The failure above closed its request, so this caller has opened a new one. Its error has to
    // be judged by domain and code together.
    manager->fail(LocationError{"NSURLErrorDomain", 1, "other"});
    queue.runAll();
    EXPECT_EQ(*locationErrorOf(*next), LocationAccessError::failed("other"));
}

// One geocoder answer and the place name the fix should then carry; no value means the fix stays
// unnamed.
struct PlaceCase {
    const char* label;
    // Holds either a list of placemarks or an error, the two ways a lookup ends in the cases
    // below.
    platform::Geocoder::Outcome geocoded;
    std::optional<std::string> place;
};

void PrintTo(const PlaceCase& c, std::ostream* out) {
    *out << c.label;
}

class CoreLocationBrokerPlace : public CoreLocationBrokerTest,
                                public ::testing::WithParamInterface<PlaceCase> {};

// The coordinates are the answer and the name is an extra, so each case expects a fix, even when
// the lookup fails.
TEST_P(CoreLocationBrokerPlace, NamesTheFixOrLeavesItUnnamed) {
    geocoder->answer(GetParam().geocoded);
    const auto outcome = askForFix();
    manager->deliverLocations({reading(1, 2, 3, 4)});
    queue.runAll();
    ASSERT_NE(fixOf(*outcome), nullptr) << "a place-name failure must not fail the fix";
    EXPECT_EQ(fixOf(*outcome)->place, GetParam().place);
}

// A place is the name, the locality and the country of the first placemark, joined by commas.
// Missing parts are left out, giving "Oslo, Norway" without a name, and a name equal to the
// locality is not repeated, so London appears once. Later placemarks are not used to fill the
// gaps.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoreLocationBrokerPlace,
    ::testing::Values(
        PlaceCase{"geocodingFails",
                  LocationError{LocationError::coreLocationDomain, LocationError::network, "x"},
                  std::nullopt},
        PlaceCase{"noPlacemarks", std::vector<Placemark>{}, std::nullopt},
        PlaceCase{"nameIsLocality", std::vector<Placemark>{{"London", "London", "United Kingdom"}},
                  "London, United Kingdom"},
        PlaceCase{"firstPlacemarkOnly",
                  std::vector<Placemark>{{std::nullopt, "Oslo", "Norway"}, {"X", "Y", "Z"}}, "Oslo, Norway"},
        PlaceCase{"nothingUsable", std::vector<Placemark>{{"", std::nullopt, ""}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(CoreLocationBrokerTest, AnAlreadyDecidedAuthorizationIsAnsweredAtOnce) {
    manager->setAuthorizationStatus(LocationAuthorizationStatus::denied);
    // Answered inside the call, with no runAll and no prompt, because a denied status is already a
    // decision.
    const auto outcome = askForAuthorization();
    EXPECT_EQ(*outcome, LocationAuthorizationStatus::denied);
    EXPECT_EQ(manager->authorizationRequests(), 0);
}

TEST_F(CoreLocationBrokerTest, AnUndecidedAuthorizationAsksForEveryCallerAndAnswersAllAtTheChange) {
    manager->setAuthorizationStatus(LocationAuthorizationStatus::notDetermined);
    const auto first = askForAuthorization();
    const auto second = askForAuthorization();
    // Unlike fixes, which share one request, each undecided caller passes its own request on to
    // the manager. The single change below then answers them both.
    EXPECT_EQ(manager->authorizationRequests(), 2);
    EXPECT_FALSE(first->has_value());

    manager->changeAuthorization(LocationAuthorizationStatus::authorizedWhenInUse);
    queue.runAll();
    EXPECT_EQ(*first, LocationAuthorizationStatus::authorizedWhenInUse);
    EXPECT_EQ(*second, LocationAuthorizationStatus::authorizedWhenInUse);
}

// A reported change ends the wait whatever it says, so a caller may be told notDetermined and must
// not take an answer for a decision.
TEST_F(CoreLocationBrokerTest, AChangeThatLeavesItUndecidedIsStillHandedOver) {
    manager->setAuthorizationStatus(LocationAuthorizationStatus::notDetermined);
    const auto first = askForAuthorization();
    manager->changeAuthorization(LocationAuthorizationStatus::notDetermined);
    queue.runAll();
    EXPECT_EQ(*first, LocationAuthorizationStatus::notDetermined);
    // The waiter list is empty again: the next change reaches nobody who already had an answer.
    manager->changeAuthorization(LocationAuthorizationStatus::denied);
    // No expectation follows because the check sits in the callback of askForAuthorization: a
    // second completion of the first caller would fail the test there.
    queue.runAll();
}

// Fix callers and authorization callers wait apart. Even a denial leaves the open location request
// and its watchdog as they were, and the fix caller goes on waiting.
TEST_F(CoreLocationBrokerTest, AnAuthorizationChangeLeavesFixWaitersAlone) {
    const auto fix = askForFix();
    manager->changeAuthorization(LocationAuthorizationStatus::denied);
    queue.runAll();
    EXPECT_FALSE(fix->has_value());
    EXPECT_FALSE(timer->isCancelled(0));
}

} // namespace
} // namespace quorvel
