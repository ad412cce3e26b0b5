/*
 * Pins the colour arithmetic of single swatches first, then the dark palette that rests on it.
 * Blending and contrast are checked on plain values such as black and white, so a failure in the
 * later palette tests can be told apart from a broken formula. The palette tests turn swatches
 * into named contrast pairs through small helpers, and one table then holds each group of pairs
 * against its floor and its stated lowest ratio. Changing a palette colour therefore means
 * updating its hex text, and possibly the lowest pairs and ratios too.
 */
#include "QuorvelCore/Desktop/DarkPalette.h"
#include "QuorvelCore/Desktop/Swatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace quorvel {
namespace {

namespace Dark = DarkPalette;

std::string hexText(std::uint32_t hex) {
    // Room for exactly "#", six digits and the terminating null; the zero padding keeps a dark
    // value such as 0x000000 at full width.
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", hex);
    return text;
}

TEST(Swatch, ChannelsComeFromTheirBits) {
    const Swatch swatch{"probe", 0x12A4FE};
    EXPECT_EQ(swatch.red(), 0x12);
    EXPECT_EQ(swatch.green(), 0xA4);
    EXPECT_EQ(swatch.blue(), 0xFE);
}

// The two greys sit on either side of the switch between the formulas: 10/255 is about 0.0392 and
// is divided by 12.92, while 11/255 is about 0.0431 and takes the power curve.
TEST(Swatch, LuminanceTakesTheLinearBranchUpToTheThreshold) {
    // Grey: the three weights add up to 1, so the luminance is the linearised channel itself.
    EXPECT_DOUBLE_EQ((Swatch{"grey10", 0x0A0A0A}.relativeLuminance()), 10 / 255.0 / 12.92);
    EXPECT_DOUBLE_EQ((Swatch{"grey11", 0x0B0B0B}.relativeLuminance()),
                     std::pow((11 / 255.0 + 0.055) / 1.055, 2.4));
    // A full channel linearises to 1, so a pure colour's luminance is just that channel's weight.
    EXPECT_NEAR((Swatch{"green", 0x00FF00}.relativeLuminance()), 0.7152, 1e-12);
    EXPECT_NEAR((Swatch{"blue", 0x0000FF}.relativeLuminance()), 0.0722, 1e-12);
}

TEST(Swatch, ContrastRunsFromOneToTwentyOneInEitherOrder) {
    const Swatch black{"black", 0x000000};
    const Swatch white{"white", 0xFFFFFF};
    EXPECT_DOUBLE_EQ(black.contrast(white), 21.0);
    EXPECT_DOUBLE_EQ(white.contrast(black), 21.0);
    EXPECT_DOUBLE_EQ(white.contrast(white), 1.0);
    EXPECT_DOUBLE_EQ(Dark::ink().contrast(Dark::inset()), Dark::inset().contrast(Dark::ink()));
}

// Each channel is top * alpha + base * (1 - alpha), rounded and then held within 0 to 255. For
// 0xFF8000 over black at 1.5, red reaches 382.5 and is cut to 255, while green is 128 * 1.5 = 192,
// or 0xC0. A NaN alpha must give black.
TEST(Swatch, OverMixesEachChannelRoundingHalvesAwayFromZeroAndClamping) {
    struct Case {
        std::uint32_t top;
        std::uint32_t base;
        double alpha;
        std::uint32_t expected;
    };
    const std::vector<Case> cases = {
        {0x63C79B, 0x0B1310, 1.0, 0x63C79B},
        {0x63C79B, 0x0B1310, 0.0, 0x0B1310},
        {0x010101, 0x000000, 0.5, 0x010101},  // 0.5 rounds up, not to even
        {0x050301, 0x000000, 0.5, 0x030201},  // 2.5, 1.5 and 0.5 all round up
        {0xFEFEFE, 0xFFFFFF, 0.5, 0xFFFFFF},  // 254.5
        {0x030000, 0x000000, 0.25, 0x010000}, // 0.75
        {0x020000, 0x000000, 0.2, 0x000000},  // 0.4
        {0xFF8000, 0x000000, 1.5, 0xFFC000},  // past 255 is clamped
        {0xFF0000, 0x00FF00, -0.5, 0x00FF00}, // below 0 is clamped
        {0xFFFFFF, 0x808080, std::numeric_limits<double>::quiet_NaN(), 0x000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hexText(Swatch{"top", c.top}.over(Swatch{"base", c.base}, c.alpha).hex),
                  hexText(c.expected))
            << hexText(c.top) << " over " << hexText(c.base) << " at " << c.alpha;
    }
    // Blending also builds the name, appending " over " and the base's name at each step; the
    // floor table below finds its lowest pairs by such names.
    EXPECT_EQ(Dark::ink().over(Dark::raised(), 0.2).over(Dark::ground(), 0.5).name,
              "ink over raised over ground");
}

TEST(DarkPalette, SelectionTintOverGroundIs172C23) {
    // Swatch equality covers the name as well as the hex, so this also fixes that the tint is
    // brandInk laid over the given surface.
    EXPECT_EQ(Dark::selectionTint(Dark::ground()), (Swatch{"brandInk over ground", 0x172C23}));
    const Swatch tint = Dark::selectionTint(Dark::ground());
    EXPECT_EQ(std::vector<int>({tint.red(), tint.green(), tint.blue()}), std::vector<int>({23, 44, 35}));
}

// The order matters beyond display: neighbours() pairs adjacent entries, so reordering a list
// changes which contrasts the step and gap floors measure.
TEST(DarkPalette, ListsHoldTheirSwatchesInOrder) {
    const auto names = [](const std::vector<Swatch>& list) {
        std::vector<std::string> out;
        for (const Swatch& swatch : list) {
            out.push_back(swatch.name + " " + hexText(swatch.hex));
        }
        return out;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names(Dark::textSurfaces()), (Names{"ground #0B1310", "raised #1E2C26", "inset #2D3E36"}));
    EXPECT_EQ(names(Dark::inkWeights()),
              (Names{"ink #FCF7EF", "inkSecondary #E3DFD9", "inkTertiary #CAC2B4"}));
    EXPECT_EQ(
        names(Dark::increasedInkWeights()),
        (Names{"ink+contrast #FEFDFB", "inkSecondary+contrast #F1EEEA", "inkTertiary+contrast #DFD8CD"}));
    EXPECT_EQ(names(Dark::accentInks()), (Names{"brandInk #63C79B", "attention #F2A44B"}));
    EXPECT_EQ(names({Dark::brand()}), (Names{"brand #1F694D"}));
}

// In the ink weights the channels fall from red to blue, as in 0xFCF7EF, while in the surfaces and
// greens the green channel is highest, as in 0x1F694D.
TEST(DarkPalette, InkWeightsAreWarmNeutralsAndSurfacesAndGreensAreNot) {
    for (const auto* list : {&Dark::inkWeights(), &Dark::increasedInkWeights()}) {
        for (const Swatch& swatch : *list) {
            EXPECT_TRUE(swatch.isWarmNeutral()) << swatch.name;
        }
    }
    for (const Swatch& swatch :
         {Dark::ground(), Dark::raised(), Dark::inset(), Dark::brand(), Dark::brandInk()}) {
        EXPECT_FALSE(swatch.isWarmNeutral()) << swatch.name;
    }
    EXPECT_TRUE((Swatch{"grey", 0x808080}.isWarmNeutral())) << "equal channels count";
    EXPECT_FALSE((Swatch{"blue over", 0x808081}.isWarmNeutral()));
}

/// One pair a floor speaks for: its name and its contrast.
struct Pair {
    std::string name;
    double ratio;
};

Pair on(const Swatch& foreground, const Swatch& background) {
    // The ratio is the same in either order but the name is not, so the arguments must follow the
    // order the expected names use.
    return {foreground.name + " on " + background.name, foreground.contrast(background)};
}

/// Every foreground of `foregrounds` on every surface.
std::vector<Pair> onEverySurface(const std::vector<Swatch>& foregrounds) {
    std::vector<Pair> pairs;
    for (const Swatch& foreground : foregrounds) {
        for (const Swatch& surface : Dark::textSurfaces()) {
            pairs.push_back(on(foreground, surface));
        }
    }
    return pairs;
}

/// `ink` at `alpha` over each surface, against that surface.
std::vector<Pair> inkOverEverySurface(double alpha) {
    std::vector<Pair> pairs;
    for (const Swatch& surface : Dark::textSurfaces()) {
        // The blended swatch is named "ink over inset", which makes the pair "ink over inset on
        // inset".
        pairs.push_back(on(Dark::ink().over(surface, alpha), surface));
    }
    return pairs;
}

/// Each swatch of a list against the next.
std::vector<Pair> neighbours(const std::vector<Swatch>& list) {
    std::vector<Pair> pairs;
    // Adding 1 to i, instead of subtracting 1 from the size, keeps an empty list from wrapping
    // around the unsigned size; three swatches give two pairs.
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        pairs.push_back(on(list[i], list[i + 1]));
    }
    return pairs;
}

// Each row makes two claims: no pair falls below the floor, and the named pair is the lowest, with
// the stated ratio. The second also fails when a colour change improves the contrast, so the
// stated figures stay current.
TEST(DarkPalette, EveryFloorHoldsAndItsLowestPairIsTheOneStated) {
    struct Case {
        std::string floorName;
        double floor;
        std::vector<Pair> pairs;
        std::string lowestPair;
        /// The lowest ratio as stated, cut (not rounded) to `digits` decimals.
        double lowest;
        int digits;
    };
    std::vector<Swatch> plainBody{Dark::ink(), Dark::inkSecondary()};
    std::vector<Pair> selection;
    for (const Swatch& surface : Dark::textSurfaces()) {
        // The tint is mixed afresh for each surface and measured against that same surface, since
        // it has to stand out from what lies beneath it.
        selection.push_back(on(Dark::selectionTint(surface), surface));
    }
    // A dimmed card: its inset fill at the dimmed alpha over the ground, its texts undimmed.
    const Swatch dimmedCard = Dark::inset().over(Dark::ground(), Dark::dimmedAlpha);
    std::vector<Pair> onDimmedCard{on(Dark::ink(), dimmedCard), on(Dark::inkSecondary(), dimmedCard)};
    const std::vector<Case> cases = {
        {"bodyText", Dark::Floor::bodyText, onEverySurface(plainBody), "inkSecondary on inset", 8.53, 2},
        {"bodyText", Dark::Floor::bodyText, onEverySurface(Dark::increasedInkWeights()),
         "inkTertiary+contrast on inset", 8.005, 3},
        {"bodyText", Dark::Floor::bodyText, onDimmedCard, "inkSecondary on inset over ground", 9.56, 2},
        {"quietText", Dark::Floor::quietText, onEverySurface({Dark::inkTertiary()}), "inkTertiary on inset",
         6.41, 2},
        {"accentInk", Dark::Floor::accentInk, onEverySurface(Dark::accentInks()), "brandInk on inset", 5.48,
         2},
        {"graphic", Dark::Floor::graphic, inkOverEverySurface(Dark::increasedHairlineAlpha),
         "ink over inset on inset", 3.27, 2},
        {"onBrand", Dark::Floor::onBrand, {on(Dark::ink(), Dark::brand())}, "ink on brand", 6.17, 2},
        {"surfaceStep", Dark::Floor::surfaceStep, neighbours(Dark::textSurfaces()), "raised on inset", 1.28,
         2},
        {"surfaceStep", Dark::Floor::surfaceStep, selection, "brandInk over ground on ground", 1.27, 2},
        {"hairline", Dark::Floor::hairline, inkOverEverySurface(Dark::hairlineAlpha),
         "ink over inset on inset", 1.79, 2},
        {"weightGap", Dark::Floor::weightGap, neighbours(Dark::inkWeights()), "ink on inkSecondary", 1.24, 2},
        {"increasedWeightGap", Dark::Floor::increasedWeightGap, neighbours(Dark::increasedInkWeights()),
         "ink+contrast on inkSecondary+contrast", 1.13, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.floorName + ": " + c.lowestPair);
        // The next line takes the front of the list, which is undefined for an empty one. A
        // failure here leaves the whole test, so later rows are not checked.
        ASSERT_FALSE(c.pairs.empty());
        const Pair* lowest = &c.pairs.front();
        for (const Pair& pair : c.pairs) {
            EXPECT_GE(pair.ratio, c.floor) << pair.name << " " << pair.ratio;
            // The strict comparison keeps the earlier pair on a tie.
            if (pair.ratio < lowest->ratio) {
                lowest = &pair;
            }
        }
        EXPECT_EQ(lowest->name, c.lowestPair);
        // Cutting works by scaling: 8.53 with two digits accepts ratios from 8.53 up to just below
        // 8.54. The 8.005 row needs three digits, because two would cut it to 8.00.
        const double scale = std::pow(10.0, c.digits);
        EXPECT_DOUBLE_EQ(std::floor(lowest->ratio * scale) / scale, c.lowest) << lowest->ratio;
    }
}

// Apart from raised on inset, these neighbours are not the lowest of their lists, so the floor
// table does not fix their ratios: inkSecondary on inkTertiary is 1.33, above the 1.24 of ink on
// inkSecondary.
TEST(DarkPalette, StatedNeighbourRatios) {
    struct Case {
        Pair pair;
        double stated;
    };
    const std::vector<Case> cases = {
        {on(Dark::ground(), Dark::raised()), 1.29},
        {on(Dark::raised(), Dark::inset()), 1.28},
        {on(Dark::inkSecondary(), Dark::inkTertiary()), 1.33},
        {on(Dark::increasedInkSecondary(), Dark::increasedInkTertiary()), 1.22},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(std::floor(c.pair.ratio * 100) / 100, c.stated)
            << c.pair.name << " " << c.pair.ratio;
    }
}

} // namespace
} // namespace quorvel
