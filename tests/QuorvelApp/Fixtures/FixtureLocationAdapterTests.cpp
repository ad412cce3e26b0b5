// The location adapter of fake runs over its fixture file.
#include "QuorvelApp/Fixtures/FixtureLocationAdapter.h"

#include "QuorvelApp/Fixtures/FixtureError.h"
#include "QuorvelApp/Fixtures/TemporaryFixtureFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using nlohmann::json;
using testing::TemporaryFixtureFolder;

// The fix is asked for twice because a second call must give the same answer as the first.
TEST(FixtureLocationAdapterTest, ReturnsTheFilesFixUnchanged) {
    TemporaryFixtureFolder folder;
    folder.write("location", "location.json",
                 json{{"latitude", 51.5072},
                      {"longitude", -0.1276},
                      {"accuracyMeters", 35},
                      {"place", "Harbour Square, London"},
                      {"timestamp", "2026-03-11T10:25:00+01:00"}});
    FixtureLocationAdapter adapter(folder.path());
    // The file writes 10:25 at +01:00, which is the instant 09:25 UTC, so the expected value shows
    // that the offset is applied.
    const LocationFix expected{51.5072, -0.1276, 35, "Harbour Square, London",
                               utcInstant(2026, 3, 11, 9, 25)};
    EXPECT_EQ(adapter.currentLocation(), expected);
    EXPECT_EQ(adapter.currentLocation(), expected);
}

// The constructor reads the file, so a wrong value stops the adapter before a location can be
// asked for. "place" is left out too, yet the error is about the accuracy of 3.5.
TEST(FixtureLocationAdapterTest, FractionalAccuracyIsUnreadable) {
    TemporaryFixtureFolder folder;
    const auto file = folder.write("location", "location.json",
                                   json{{"latitude", 1.0},
                                        {"longitude", 2.0},
                                        {"accuracyMeters", 3.5},
                                        {"timestamp", "2026-03-11T09:25:00Z"}});
    try {
        FixtureLocationAdapter adapter(folder.path());
        // Reached only when the constructor accepts the file; without it, a missing exception
        // would let the test pass.
        FAIL();
    } catch (const FixtureError& error) {
        EXPECT_EQ(error.path(), file.string());
        EXPECT_THAT(error.underlying(), ::testing::HasSubstr("\"accuracyMeters\" is not an integer"));
    }
}

} // namespace
} // namespace quorvel
