// The permissions of a real run on this system.
#include "QuorvelApp/Permissions/PermissionRequesters.h"
#include "QuorvelApp/Permissions/SystemPermissionBackend.h"

#include "Platform/Contacts/UnavailableContactStore.h"
#include "Platform/EventKit/UnavailableEventStore.h"
#include "Platform/Location/UnavailableGeocoder.h"
#include "Platform/Location/UnavailableLocationManager.h"
#include "Platform/MainQueue/ManualMainQueue.h"
#include "QuorvelApp/Location/CoreLocationBroker.h"
#include "QuorvelApp/Location/ThreadWatchdogTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace quorvel {
namespace {

/// On Linux every permission of a real run is refused: the stand-ins are restricted, and Apple events do not
/// exist, so automation is denied rather than unknown (which would read as allowed).
TEST(SystemPermissionBackend, EveryPermissionOfARealRunIsDenied) {
    platform::ManualMainQueue mainQueue;
    auto broker = CoreLocationBroker::make(
        mainQueue, std::make_shared<platform::UnavailableLocationManager>(mainQueue),
        std::make_shared<platform::UnavailableGeocoder>(mainQueue), std::make_shared<ThreadWatchdogTimer>());
    auto backend = std::make_shared<SystemPermissionBackend>(
        std::make_shared<platform::UnavailableEventStore>(),
        std::make_shared<platform::UnavailableContactStore>(), broker);
    const PermissionRequesterContext context{backend, nullptr, nullptr, {}};

    // The requesters block on the main queue for Location: run them elsewhere and play the main queue here.
    auto answers = std::async(std::launch::async, [&] {
        std::vector<std::pair<PermissionStatus, PermissionStatus>> both;
        for (ManagedApp app :
             {ManagedApp::calendar, ManagedApp::reminders, ManagedApp::contacts, ManagedApp::location,
              ManagedApp::mail, ManagedApp::notes, ManagedApp::shortcuts}) {
            auto requester = PermissionRequesters::requester(app, context);
            const PermissionStatus status = requester->status();
            both.emplace_back(status, requester->request());
        }
        return both;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (answers.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
        mainQueue.runAll();
        std::this_thread::yield();
    }
    ASSERT_EQ(answers.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    for (const auto& [status, answer] : answers.get()) {
        EXPECT_EQ(status, PermissionStatus::denied);
        EXPECT_EQ(answer, PermissionStatus::denied);
    }
}

} // namespace
} // namespace quorvel
