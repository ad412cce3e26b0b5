// The Core Location adapter and the broker's blocking operations, called from worker threads while the test
// plays the main thread.

#include "MainQueueDriver.h"
#include "ManualWatchdogTimer.h"
#include "Platform/Location/InMemoryGeocoder.h"
#include "Platform/Location/InMemoryLocationManager.h"
#include "QuorvelApp/Location/CoreLocationAdapter.h"
#include "QuorvelApp/Location/LocationService.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>

namespace quorvel {
namespace {

using platform::InMemoryGeocoder;
using platform::InMemoryLocationManager;
using platform::LocationAuthorizationStatus;
using platform::LocationReading;
using platform::ManualMainQueue;

// The order of the fields matters: members are built in the order they are declared and destroyed
// in reverse, so the queue comes first, then what is built from it, and the adapter last because
// it takes the broker. The manager starts out authorized, so a call goes on to a location request
// unless the test sets another status first.
class CoreLocationAdapterTest : public ::testing::Test {
protected:
    ManualMainQueue queue;
    std::shared_ptr<InMemoryLocationManager> manager =
        std::make_shared<InMemoryLocationManager>(queue, LocationAuthorizationStatus::authorizedAlways);
    std::shared_ptr<InMemoryGeocoder> geocoder = std::make_shared<InMemoryGeocoder>(queue);
    std::shared_ptr<ManualWatchdogTimer> timer = std::make_shared<ManualWatchdogTimer>();
    std::shared_ptr<CoreLocationBroker> broker = CoreLocationBroker::make(queue, manager, geocoder, timer);
    CoreLocationAdapter adapter{broker, queue};
};

TEST_F(CoreLocationAdapterTest, TwoCallsWaitingTogetherCauseOneRequestAndGetTheSameFix) {
    geocoder->answer(std::vector<platform::Placemark>{{"Eiffel Tower", "Paris", "France"}});
    // The async policy forces a real second thread. A deferred call would run inside get(), on the
    // very thread that has to run the queue, and would wait there for ever.
    auto first = std::async(std::launch::async, [&] { return adapter.currentLocation(); });
    auto second = std::async(std::launch::async, [&] { return adapter.currentLocation(); });
    // Both calls hand their work to the main queue and wait there; nothing has reached the manager yet.
    ASSERT_TRUE(waitUntil([&] { return queue.pendingCount() == 2; }));
    EXPECT_EQ(manager->locationRequests(), 0);
    queue.runAll();
    // One runAll carries out both waiting calls: the first opens the request and its watchdog, the
    // second joins it.
    EXPECT_EQ(manager->locationRequests(), 1);
    EXPECT_EQ(timer->startedCount(), 1u);

    manager->deliverLocations({LocationReading{48.8584, 2.2945, 12.5, instantFromUnixSeconds(1773478800)}});
    // The workers wake in their own time once the queue has answered them, so the test keeps
    // driving until both futures are ready instead of running the queue once.
    ASSERT_TRUE(driveMainQueueUntil(queue, [&] { return isReady(first) && isReady(second); }));
    // 12.5 m is reported as 13: a half goes up, where rounding to even would give 12.
    const LocationFix expected{48.8584, 2.2945, 13, "Eiffel Tower, Paris, France",
                               instantFromUnixSeconds(1773478800)};
    EXPECT_EQ(first.get(), expected);
    EXPECT_EQ(second.get(), expected);
    EXPECT_EQ(manager->locationRequests(), 1);
}

TEST_F(CoreLocationAdapterTest, BrokerErrorsAreThrownUnchanged) {
    manager->setAuthorizationStatus(LocationAuthorizationStatus::notDetermined);
    auto call = std::async(std::launch::async, [&] { return adapter.currentLocation(); });
    ASSERT_TRUE(driveMainQueueUntil(queue, [&] { return isReady(call); }));
    // The future rethrows the worker's exception here. It is caught by hand because EXPECT_THROW
    // checks the type alone, and this test compares the value.
    try {
        call.get();
        FAIL() << "no error";
    } catch (const LocationAccessError& error) {
        EXPECT_EQ(error, LocationAccessError::notRequested());
    }
    EXPECT_EQ(manager->authorizationRequests(), 0);
}

TEST_F(CoreLocationAdapterTest, ATimeoutReachesTheWaitingWorker) {
    auto call = std::async(std::launch::async, [&] { return adapter.currentLocation(); });
    // The watchdog exists only once the worker's call has run on the queue, so firing number 0 has
    // to wait for it.
    ASSERT_TRUE(driveMainQueueUntil(queue, [&] { return timer->startedCount() == 1; }));
    timer->fire(0);
    ASSERT_TRUE(driveMainQueueUntil(queue, [&] { return isReady(call); }));
    EXPECT_THROW(call.get(), LocationAccessError);
}

TEST_F(CoreLocationAdapterTest, BlockingAuthorizationRequestWaitsForTheDecision) {
    manager->setAuthorizationStatus(LocationAuthorizationStatus::notDetermined);
    auto request = std::async(std::launch::async, [&] { return broker->requestAuthorizationBlocking(); });
    ASSERT_TRUE(driveMainQueueUntil(queue, [&] { return manager->authorizationRequests() == 1; }));
    // The request has reached the manager, yet the worker stays blocked until the status changes.
    EXPECT_FALSE(isReady(request));
    manager->changeAuthorization(LocationAuthorizationStatus::authorizedWhenInUse);
    ASSERT_TRUE(driveMainQueueUntil(queue, [&] { return isReady(request); }));
    EXPECT_EQ(request.get(), LocationAuthorizationStatus::authorizedWhenInUse);

    auto status = std::async(std::launch::async, [&] { return broker->authorizationStatusBlocking(); });
    ASSERT_TRUE(driveMainQueueUntil(queue, [&] { return isReady(status); }));
    EXPECT_EQ(status.get(), LocationAuthorizationStatus::authorizedWhenInUse);
}

// Uses the broker made for the system itself instead of the in-memory manager, and goes the whole
// way from service through adapter to broker. The expected error holds only where the platform
// offers no location.
TEST(CoreLocationOnLinux, TheLocationToolSaysThisSystemHasNoLocationToReach) {
    ManualMainQueue queue;
    auto broker = CoreLocationBroker::makeForThisSystem(queue);
    LocationService service(std::make_shared<CoreLocationAdapter>(broker, queue));
    auto call = std::async(std::launch::async, [&] { return service.currentJSON(); });
    ASSERT_TRUE(driveMainQueueUntil(queue, [&] { return isReady(call); }));
    try {
        call.get();
        FAIL() << "no error";
    } catch (const LocationAccessError& error) {
        EXPECT_EQ(error, LocationAccessError::unreachable());
        EXPECT_STREQ(error.what(), "Quorvel cannot reach Location on this system.");
    }
    // Restricted counts as decided, so the blocking request ends without any change of
    // authorization.
    auto status = std::async(std::launch::async, [&] { return broker->requestAuthorizationBlocking(); });
    ASSERT_TRUE(driveMainQueueUntil(queue, [&] { return isReady(status); }));
    EXPECT_EQ(status.get(), LocationAuthorizationStatus::restricted);
}

} // namespace
} // namespace quorvel
