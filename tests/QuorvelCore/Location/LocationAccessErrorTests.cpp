// The location errors' sentences, the place-name rule and the accuracy rounding of a fix.

#include "QuorvelCore/Location/HorizontalAccuracy.h"
#include "QuorvelCore/Location/LocationAccessError.h"
#include "QuorvelCore/Location/PlaceName.h"
#include "QuorvelCore/Tools/AppVersion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

TEST(LocationAccessError, Sentences) {
    EXPECT_STREQ(LocationAccessError::timedOut(15).what(),
                 "The system did not report this computer's location within 15 seconds. Wi-Fi off or "
                 "location services "
                 "still starting are the usual causes; try again in a moment.");
    EXPECT_STREQ(LocationAccessError::failed("The operation couldn't be completed.").what(),
                 "This computer's location could not be read: The operation couldn't be completed.");
    EXPECT_STREQ(LocationAccessError::notRequested().what(),
                 "Quorvel has not asked for this computer's location yet. Click the Quorvel icon in the "
                 "system tray (or "
                 "in the \"Quorvel status\" window where there is no tray), choose Settings, and switch "
                 "Location off and "
                 "on again to ask once more.");
    EXPECT_STREQ(
        LocationAccessError::notAuthorized().what(),
        "Quorvel is not allowed to use this computer's location. Click the Quorvel icon in the system tray "
        "(or "
        "in the \"Quorvel status\" window where there is no tray), choose Settings, and switch Location off "
        "and "
        "on again to ask once more. Everything the maps and weather tools do works without this \u2014 they "
        "take place names.");
}

TEST(LocationAccessError, NotRequestedNamesTheSettingsMenuChoice) {
    EXPECT_NE(std::string(LocationAccessError::notRequested().what())
                  .find(std::string("choose ") + Onboarding::menuTitle + ","),
              std::string::npos);
}

TEST(LocationAccessError, CasesCarryTheirData) {
    EXPECT_EQ(LocationAccessError::timedOut(7).seconds(), 7);
    EXPECT_NE(std::string(LocationAccessError::timedOut(7).what()).find("within 7 seconds"),
              std::string::npos);
    EXPECT_EQ(LocationAccessError::failed("x").detail(), "x");
    EXPECT_EQ(LocationAccessError::notAuthorized().kind(), LocationAccessError::Case::notAuthorized);
    EXPECT_EQ(LocationAccessError::timedOut(15), LocationAccessError::timedOut(15));
    EXPECT_NE(LocationAccessError::timedOut(15), LocationAccessError::timedOut(14));
}

using Parts = std::vector<std::optional<std::string>>;

struct PlaceNameCase {
    const char* label;
    Parts parts;
    std::optional<std::string> expected;
};

void PrintTo(const PlaceNameCase& c, std::ostream* out) {
    *out << c.label;
}

class PlaceNameJoin : public ::testing::TestWithParam<PlaceNameCase> {};

TEST_P(PlaceNameJoin, KeepsEachDistinctNonEmptyPartOnce) {
    EXPECT_EQ(PlaceName::joined(GetParam().parts), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceNameJoin,
    ::testing::Values(
        PlaceNameCase{
            "all", {"Tower Bridge", "London", "United Kingdom"}, "Tower Bridge, London, United Kingdom"},
        PlaceNameCase{"nameIsLocality", {"London", "London", "United Kingdom"}, "London, United Kingdom"},
        PlaceNameCase{"nameIsCountry", {"Monaco", "Monte Carlo", "Monaco"}, "Monaco, Monte Carlo"},
        PlaceNameCase{"missingAndEmpty", {std::nullopt, "", "France"}, "France"},
        PlaceNameCase{"caseCounts", {"paris", "Paris", std::nullopt}, "paris, Paris"},
        PlaceNameCase{"nothing", {std::nullopt, "", std::nullopt}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(HorizontalAccuracy, InvalidAccuracyIsZeroOtherwiseRounded) {
    EXPECT_EQ(HorizontalAccuracy::wholeMeters(-1), 0);
    EXPECT_EQ(HorizontalAccuracy::wholeMeters(std::nan("")), 0);
    EXPECT_EQ(HorizontalAccuracy::wholeMeters(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(HorizontalAccuracy::wholeMeters(0), 0);
    EXPECT_EQ(HorizontalAccuracy::wholeMeters(65.5), 66);
    EXPECT_EQ(HorizontalAccuracy::wholeMeters(65.4), 65);
}

} // namespace
} // namespace quorvel
