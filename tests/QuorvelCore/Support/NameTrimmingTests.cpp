#include "QuorvelCore/Support/NameTrimming.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(NameTrimming, SpacesAndTabsOnlyOrAlsoLineBreaks) {
    EXPECT_EQ(trimmingSpaces(" \t a b \t "), "a b");
    EXPECT_EQ(trimmingSpaces("\n a \n"), "\n a \n");
    EXPECT_EQ(trimmingSpaces("\u00A0\u3000x\u202F"), "x");
    EXPECT_EQ(trimmingSpaces("   "), "");
    EXPECT_EQ(trimmingSpacesAndNewlines(" \r\n\t x y \u2028\u0085\u2029\n"), "x y");
    EXPECT_EQ(trimmingSpacesAndNewlines("\n\v\f\r"), "");
    // Ill-formed bytes are kept, never split.
    EXPECT_EQ(trimmingSpaces(" \xC3 "), "\xC3");
    EXPECT_EQ(trimmingSpaces("\xE2\x80"), "\xE2\x80");
}

} // namespace
} // namespace quorvel
