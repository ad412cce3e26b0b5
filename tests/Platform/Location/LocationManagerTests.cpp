// The Linux location manager and geocoder, and the doubles' promise to call back only through the main queue.

#include "Platform/Location/InMemoryGeocoder.h"
#include "Platform/Location/InMemoryLocationManager.h"
#include "Platform/Location/UnavailableGeocoder.h"
#include "Platform/Location/UnavailableLocationManager.h"
#include "Platform/MainQueue/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::platform {
namespace {

/// Writes down every callback as a line.
class RecordingDelegate final : public LocationManagerDelegate {
public:
    // Lines are kept in callback order, so comparing the whole vector checks order, count and
    // content together.
    std::vector<std::string> calls;
    void locationManagerDidChangeAuthorization() override { calls.push_back("authorization"); }
    void locationManagerDidUpdateLocations(const std::vector<LocationReading>& locations) override {
        // The line holds the number of readings and not their values: two default readings give
        // "locations 2".
        calls.push_back("locations " + std::to_string(locations.size()));
    }
    void locationManagerDidFailWithError(const LocationError& error) override {
        // Domain, code and text are joined by single spaces, so a failure in kCLErrorDomain with
        // code 0 and text "unknown" reads "error kCLErrorDomain 0 unknown".
        calls.push_back("error " + error.domain + " " + std::to_string(error.code) + " " +
                        error.localizedDescription);
    }
};

TEST(LocationAuthorizationStatus, RawValuesAreThePlatformNumbers) {
    EXPECT_EQ(rawValue(LocationAuthorizationStatus::notDetermined), 0);
    EXPECT_EQ(rawValue(LocationAuthorizationStatus::restricted), 1);
    EXPECT_EQ(rawValue(LocationAuthorizationStatus::denied), 2);
    EXPECT_EQ(rawValue(LocationAuthorizationStatus::authorizedAlways), 3);
    EXPECT_EQ(rawValue(LocationAuthorizationStatus::authorizedWhenInUse), 4);
    // A number outside the five above must survive the round trip: 7 comes back as 7, neither
    // clamped nor replaced by a known status.
    EXPECT_EQ(rawValue(locationAuthorizationStatusFromRawValue(7)), 7);
}

TEST(UnavailableLocationManager, IsRestrictedAndRefusesARequestThroughTheMainQueue) {
    ManualMainQueue queue;
    UnavailableLocationManager manager(queue);
    // The test has to hold the delegate itself, because the manager's weak reference would not
    // keep it alive until the queue runs.
    auto delegate = std::make_shared<RecordingDelegate>();
    manager.setDelegate(delegate);

    EXPECT_EQ(manager.authorizationStatus(), LocationAuthorizationStatus::restricted);
    // The authorization request adds no line of its own: the list expected below holds one error,
    // the one from requestLocation().
    manager.requestWhenInUseAuthorization();
    manager.requestLocation();
    EXPECT_TRUE(delegate->calls.empty()); // nothing before the main queue runs
    queue.runAll();
    EXPECT_EQ(delegate->calls,
              std::vector<std::string>{
                  "error kCLErrorDomain 1 Location Services are not available on this system"});
}

TEST(UnavailableLocationManager, KeepsItsDelegateWeakly) {
    ManualMainQueue queue;
    UnavailableLocationManager manager(queue);
    auto delegate = std::make_shared<RecordingDelegate>();
    manager.setDelegate(delegate);
    manager.requestLocation();
    // The last strong reference goes after the callback was posted and before it runs, which is
    // the moment a raw pointer would dangle.
    delegate.reset();
    EXPECT_EQ(queue.runAll(), 1u); // the callback finds no delegate and does nothing
}

TEST(UnavailableGeocoder, FailsEveryLookupThroughTheMainQueue) {
    ManualMainQueue queue;
    UnavailableGeocoder geocoder(queue);
    // An empty optional means no answer yet, which separates a late answer from one given inside
    // the call.
    std::optional<Geocoder::Outcome> outcome;
    geocoder.reverseGeocodeLocation(1, 2, [&](Geocoder::Outcome answer) { outcome = answer; });
    EXPECT_FALSE(outcome);
    queue.runAll();
    ASSERT_TRUE(outcome);
    // std::get throws when the variant holds placemarks, so an unexpected success fails the test
    // here too.
    EXPECT_EQ(std::get<LocationError>(*outcome).localizedDescription, UnavailableGeocoder::message);
}

TEST(InMemoryLocationManager, TellsItsDelegateOnlyThroughTheMainQueue) {
    ManualMainQueue queue;
    InMemoryLocationManager manager(queue);
    auto delegate = std::make_shared<RecordingDelegate>();
    manager.setDelegate(delegate);

    manager.changeAuthorization(LocationAuthorizationStatus::authorizedWhenInUse);
    manager.deliverLocations({LocationReading{}, LocationReading{}});
    manager.fail(LocationError{LocationError::coreLocationDomain, LocationError::locationUnknown, "unknown"});
    // The new status can be read before the queue runs; it is the delegate's notice that waits.
    EXPECT_EQ(manager.authorizationStatus(), LocationAuthorizationStatus::authorizedWhenInUse);
    EXPECT_TRUE(delegate->calls.empty());
    queue.runAll();
    // Three separate posts arrive in the order of the three calls above, so the queue neither
    // merges nor reorders them.
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"authorization", "locations 2", "error kCLErrorDomain 0 unknown"}));
}

TEST(InMemoryGeocoder, AnswersThroughTheMainQueueAndRecordsLookups) {
    ManualMainQueue queue;
    InMemoryGeocoder geocoder(queue);
    geocoder.answer(std::vector<Placemark>{{"Name", "Town", "Land"}});
    std::optional<Geocoder::Outcome> outcome;
    geocoder.reverseGeocodeLocation(5, 6, [&](Geocoder::Outcome answer) { outcome = answer; });
    EXPECT_FALSE(outcome);
    queue.runAll();
    ASSERT_TRUE(outcome);
    // at(0) throws on an empty list instead of reading past its end.
    EXPECT_EQ(std::get<std::vector<Placemark>>(*outcome).at(0).locality, "Town");
    // The pair keeps the argument order of the call: 5 first, then 6.
    EXPECT_EQ(geocoder.lookups(), (std::vector<std::pair<double, double>>{{5, 6}}));
}

} // namespace
} // namespace quorvel::platform
