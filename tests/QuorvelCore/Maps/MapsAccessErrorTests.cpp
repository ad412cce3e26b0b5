// The maps errors' sentences and the whole-number rounding the maps, weather and location answers share.

#include "QuorvelCore/Maps/MapsAccessError.h"
#include "QuorvelCore/Maps/WholeNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quorvel {
namespace {

TEST(MapsAccessError, NoSuchPlaceQuotesTheNameAsGiven) {
    const auto error = MapsAccessError::noSuchPlace("Caf\u00e9 \"Zed\"");
    EXPECT_STREQ(error.what(),
                 "Maps could not find anywhere called \"Caf\u00e9 \"Zed\"\". Try a fuller name, e.g. "
                 "\"Borough Market, London\".");
    EXPECT_EQ(error.kind(), MapsAccessError::Case::noSuchPlace);
    EXPECT_EQ(error.place(), "Caf\u00e9 \"Zed\"");
}

TEST(MapsAccessError, NoSuchPlaceNeverSuggestsTheNameThatFailed) {
    for (const std::string name : {"Borough Market, London", "borough market, LONDON"}) {
        EXPECT_EQ(std::string(MapsAccessError::noSuchPlace(name).what()),
                  "Maps could not find anywhere called \"" + name +
                      "\". Try a fuller name, e.g. \"Tower Bridge, London\".");
    }
    EXPECT_EQ(
        std::string(MapsAccessError::noSuchPlace("Borough Market").what()),
        "Maps could not find anywhere called \"Borough Market\". Try a fuller name, e.g. \"Borough Market, "
        "London\".");
}

TEST(MapsAccessError, NoRouteNamesTheModeAndBothEnds) {
    const auto walking = MapsAccessError::noRoute("Home", "Work", TravelMode::walking);
    EXPECT_STREQ(walking.what(), "Maps has no walking route from \"Home\" to \"Work\".");
    EXPECT_EQ(walking.from(), "Home");
    EXPECT_EQ(walking.to(), "Work");
    EXPECT_EQ(walking.mode(), TravelMode::walking);
    EXPECT_STREQ(MapsAccessError::noRoute("a", "b", TravelMode::driving).what(),
                 "Maps has no driving route from \"a\" to \"b\".");
}

TEST(MapsAccessError, SearchFailedCarriesTheServiceMessage) {
    const auto error = MapsAccessError::searchFailed("The network connection was lost.");
    EXPECT_STREQ(error.what(), "Maps could not answer: The network connection was lost.");
    EXPECT_EQ(error.detail(), "The network connection was lost.");
}

TEST(MapsAccessError, EqualityComparesCaseAndData) {
    EXPECT_EQ(MapsAccessError::noSuchPlace("x"), MapsAccessError::noSuchPlace("x"));
    EXPECT_NE(MapsAccessError::noSuchPlace("x"), MapsAccessError::searchFailed("x"));
    EXPECT_NE(MapsAccessError::noRoute("a", "b", TravelMode::driving),
              MapsAccessError::noRoute("a", "b", TravelMode::walking));
}

struct WholeNumberCase {
    double value;
    std::int64_t expected;
};

void PrintTo(const WholeNumberCase& c, std::ostream* out) {
    *out << c.value;
}

class WholeNumberRounding : public ::testing::TestWithParam<WholeNumberCase> {};

TEST_P(WholeNumberRounding, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(WholeNumber::rounded(GetParam().value), GetParam().expected) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(Values, WholeNumberRounding,
                         ::testing::Values(WholeNumberCase{1234.5, 1235}, WholeNumberCase{1234.49, 1234},
                                           WholeNumberCase{0.5, 1}, WholeNumberCase{0.49, 0},
                                           WholeNumberCase{2.5, 3}, WholeNumberCase{-0.5, -1},
                                           WholeNumberCase{-2.5, -3}, WholeNumberCase{0, 0},
                                           WholeNumberCase{65.5, 66}, WholeNumberCase{65.4, 65}));

TEST(WholeNumber, PercentOfAFraction) {
    EXPECT_EQ(WholeNumber::percent(0.125), 13);
    EXPECT_EQ(WholeNumber::percent(0.124), 12);
    EXPECT_EQ(WholeNumber::percent(0.005), 1);
    EXPECT_EQ(WholeNumber::percent(0), 0);
    EXPECT_EQ(WholeNumber::percent(1), 100);
}

TEST(WholeNumber, RefusesNonFiniteAndSaturatesBeyondRange) {
    EXPECT_THROW(WholeNumber::rounded(std::nan("")), EncodingError);
    EXPECT_THROW(WholeNumber::rounded(std::numeric_limits<double>::infinity()), EncodingError);
    EXPECT_EQ(WholeNumber::rounded(1e30), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(WholeNumber::rounded(-1e30), std::numeric_limits<std::int64_t>::min());
}

} // namespace
} // namespace quorvel
