/*
 * Checks where a panel is placed on a screen, given the rectangle of the item it belongs to.
 * Rectangles are x, y, width and height. The named cases run through one parameterised test on a
 * 1280 by 800 screen, and a separate test covers a screen with another origin.
 */
#include "Platform/Desktop/PanelPlacement.h"

#include <gtest/gtest.h>

namespace quorvel::platform {
namespace {

struct PlacementCase {
    std::string name;
    std::optional<ScreenRect> anchor;
    ScreenRect expected;
};

void PrintTo(const PlacementCase& c, std::ostream* out) {
    *out << c.name;
}

class PanelPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PanelPlacement, UnderTheItemOnTheScreenElseTopRight) {
    const ScreenRect screen{0, 0, 1280, 800};
    EXPECT_EQ(placePanel(GetParam().anchor, 352, 300, screen), GetParam().expected);
}

// Centring gives 600 + 12 - 176 = 436, with a gap of 4 to the item. The right edge keeps a margin
// of 8: 1280 - 352 - 8 = 920. Above the bottom item, y is 776 - 4 - 300 = 472.
INSTANTIATE_TEST_SUITE_P(
    Anchors, PanelPlacement,
    ::testing::Values(
        // Centred under an icon in the middle of a top tray.
        PlacementCase{"CentredUnderTheItem", ScreenRect{600, 0, 24, 24}, {436, 28, 352, 300}},
        // Kept on the screen at the right edge.
        PlacementCase{"KeptOnTheScreenOnTheRight", ScreenRect{1250, 0, 24, 24}, {920, 28, 352, 300}},
        PlacementCase{"KeptOnTheScreenOnTheLeft", ScreenRect{0, 0, 24, 24}, {8, 28, 352, 300}},
        // A tray at the bottom: above the item.
        PlacementCase{"AboveAnItemAtTheBottom", ScreenRect{600, 776, 24, 24}, {436, 472, 352, 300}},
        PlacementCase{"NoItemTopRight", std::nullopt, {920, 8, 352, 300}},
        PlacementCase{"AnEmptyItemCountsAsNone", ScreenRect{0, 0, 0, 0}, {920, 8, 352, 300}}),
    [](const auto& info) { return info.param.name; });

TEST(PanelPlacementScreens, AScreenThatDoesNotStartAtTheOriginAndAPanelTallerThanRoom) {
    const ScreenRect second{1280, 100, 1024, 400};
    // A panel 600 high fits neither below nor above the item on a screen 400 high, so it starts at
    // the top margin, 100 + 8 = 108. The x is 2000 + 12 - 176 = 1836.
    EXPECT_EQ(placePanel(ScreenRect{2000, 100, 24, 24}, 352, 600, second), (ScreenRect{1836, 108, 352, 600}));
}

} // namespace
} // namespace quorvel::platform
