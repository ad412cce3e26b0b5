// The sentences of the weather adapter's errors.
#include "QuorvelCore/Weather/WeatherAccessError.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(WeatherAccessError, NoSuchPlaceQuotesThePlaceAsAsked) {
    const auto error = WeatherAccessError::noSuchPlace("  clapham ");
    // The place is repeated with its spaces and lower case, because the user should recognise what
    // was asked for.
    EXPECT_STREQ(error.what(),
                 "There is no weather for a place called \"  clapham \". Try a fuller name, e.g. "
                 "\"Clapham, London\".");
    EXPECT_EQ(error.kind(), WeatherAccessError::Case::noSuchPlace);
    EXPECT_EQ(error.detail(), "  clapham ");
}

TEST(WeatherAccessError, NoSuchPlaceNeverSuggestsThePlaceThatFailed) {
    // The failed place differs from the usual suggestion only in the case of one letter, so the
    // match has to ignore case before the second example is chosen.
    EXPECT_STREQ(WeatherAccessError::noSuchPlace("Clapham, london").what(),
                 "There is no weather for a place called \"Clapham, london\". Try a fuller name, e.g. "
                 "\"Camden Town, London\".");
}

TEST(WeatherAccessError, LookupFailedEndsWithTheDetailUnchanged) {
    const auto error = WeatherAccessError::lookupFailed("server said \"no\"");
    EXPECT_STREQ(error.what(), "Weather could not be reached: server said \"no\"");
    EXPECT_EQ(error.kind(), WeatherAccessError::Case::lookupFailed);
    // Equality covers the kind as well as the detail: the same text under the other kind, on the
    // next line, is unequal.
    EXPECT_EQ(error, WeatherAccessError::lookupFailed("server said \"no\""));
    EXPECT_NE(error, WeatherAccessError::noSuchPlace("server said \"no\""));
}

} // namespace
} // namespace quorvel
