/*
 * Draws assistant icons into small images and reads back single pixels to see what was painted.
 * The mark tests feed a simple square outline through the drawing code and check its colour, place
 * and proportions. The initials tests check the size arithmetic first and then the rendered text
 * and border. The last test replaces the lookup of installed applications with one that records
 * its questions, so the order of the search and the fallbacks can be seen.
 */
#include "DesktopTestSupport.h"

#include "QuorvelDesktop/Views/AssistantIcons.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

const QColor tint(0x20, 0x30, 0x40);
constexpr std::string_view square = "M 4 4 L 20 4 L 20 20 L 4 20 Z";

QImage draw(const AssistantMark& mark, const QSize& size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // Starts from full transparency, so a pixel with any alpha must have been painted by the mark.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    AssistantMarkImage::drawMark(painter, mark, QRectF(QPointF(0, 0), QSizeF(size)), tint);
    return image;
}

struct ColourCase {
    std::string name;
    std::string_view hex;
    bool isTemplate;
    QColor drawn;
};

// GoogleTest finds this by argument type and prints the case's name in place of a dump of its
// bytes.
void PrintTo(const ColourCase& c, std::ostream* out) {
    *out << c.name;
}

class AssistantMarkColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(AssistantMarkColour, AMidToneKeepsItsColourAndAnyOtherTakesTheTint) {
    desktoptests::application();
    const AssistantMark mark{GetParam().hex, square};
    EXPECT_EQ(AssistantMarkImage::isTemplate(mark), GetParam().isTemplate);
    // Pixel (12, 12) lies inside the square, away from its smoothed edges. rgb() leaves alpha out,
    // so only the colour is compared.
    EXPECT_EQ(draw(mark, QSize(24, 24)).pixelColor(12, 12).rgb(), GetParam().drawn.rgb());
}

// Both extremes, black and white, take the tint, as do a five-digit code and a missing one; a code
// without its number sign is still read. The names become part of the test names, so they must be
// unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Colours, AssistantMarkColour,
    ::testing::Values(ColourCase{"MidTone", "#9046FF", false, QColor(0x90, 0x46, 0xFF)},
                      ColourCase{"NoNumberSign", "D97757", false, QColor(0xD9, 0x77, 0x57)},
                      ColourCase{"Black", "#000000", true, tint}, ColourCase{"White", "#FFFFFF", true, tint},
                      ColourCase{"Malformed", "#12345", true, tint}, ColourCase{"Missing", "", true, tint}),
    [](const auto& info) { return info.param.name; });

TEST(AssistantMarkImageDrawing, AMarkInAWideRectStaysSquareAndCentredAndNoOutlineDrawsNothing) {
    desktoptests::application();
    const QImage wide = draw(AssistantMark{"#9046FF", square}, QSize(44, 22));
    // The 22-wide box starts at x = 11; the square fills its units 4 to 20.
    EXPECT_EQ(wide.pixelColor(22, 11).alpha(), 255);
    // Pixels 13 and 31 are inside the box, which runs from 11 to 33, but outside the square; a
    // mark stretched over all 44 pixels would cover them.
    EXPECT_EQ(wide.pixelColor(13, 11).alpha(), 0);
    EXPECT_EQ(wide.pixelColor(31, 11).alpha(), 0);
    EXPECT_EQ(wide.pixelColor(16, 11).alpha(), 255);

    const QImage empty = draw(AssistantMark{"#9046FF", ""}, QSize(22, 22));
    for (int y = 0; y < 22; ++y) {
        for (int x = 0; x < 22; ++x) {
            ASSERT_EQ(empty.pixelColor(x, y).alpha(), 0);
        }
    }
}

TEST(AssistantMarkImageDrawing, InitialsScaleTheirTextAndOutlineWithTheirSize) {
    // One letter gets 22 * 0.52 = 11.44 and two letters 22 * 0.40 = 8.8, so that the pair fits the
    // same width.
    EXPECT_DOUBLE_EQ(AssistantMarkImage::initialsFontSize("Z", 22), 22 * 0.52);
    EXPECT_DOUBLE_EQ(AssistantMarkImage::initialsFontSize("VS", 22), 22 * 0.40);
    EXPECT_DOUBLE_EQ(AssistantMarkImage::initialsLineWidth(16), 1);
    EXPECT_DOUBLE_EQ(AssistantMarkImage::initialsLineWidth(44), 2);

    desktoptests::application();
    // VS Code has no mark: its initials, in the tint.
    const QImage image = AssistantMarkImage::image(Assistant::vsCode, QSize(44, 44), tint);
    // Counts only opaque pixels in the exact tint, which leaves out the translucent border and the
    // smoothed edges of the letters. The low threshold below keeps the result from depending on
    // the font.
    int inTint = 0;
    for (int y = 0; y < 44; ++y) {
        for (int x = 0; x < 44; ++x) {
            inTint +=
                image.pixelColor(x, y).rgb() == tint.rgb() && image.pixelColor(x, y).alpha() == 255 ? 1 : 0;
        }
    }
    EXPECT_GT(inTint, 20);
    // The outline: 2 wide on a square inset by 2, so it covers rows 1 to 3, at alpha 0.45.
    EXPECT_EQ(image.pixelColor(22, 0).alpha(), 0);
    // The tolerance allows for alpha being stored in 8 bits.
    EXPECT_NEAR(image.pixelColor(22, 2).alphaF(), 0.45, 0.02);
}

TEST(AssistantIcons, TheFirstInstalledApplicationGivesTheIconElseTheMarkAndAnUnknownClientTheGenericSymbol) {
    desktoptests::application();
    std::vector<std::string> asked;
    QImage installed(QSize(22, 22), QImage::Format_ARGB32_Premultiplied);
    installed.fill(QColor(0, 200, 0));
    // Captures by reference, so both the list and the image must outlive the lookup; the requested
    // size is ignored.
    const AssistantIcons::IconLookup lookup = [&](std::string_view name,
                                                  const QSize&) -> std::optional<QImage> {
        asked.emplace_back(name);
        return name == "windsurf-next.desktop" ? std::optional<QImage>(installed) : std::nullopt;
    };
    // Windsurf lists two applications; only the second is installed.
    const QImage windsurf = AssistantIcons::icon(Assistant::windsurf, QSize(22, 22), tint, lookup);
    EXPECT_EQ(windsurf.pixelColor(11, 11), QColor(0, 200, 0));
    EXPECT_EQ(asked,
              (std::vector<std::string>{"windsurf.desktop", "Windsurf.desktop", "windsurf-next.desktop"}));

    // Claude Code is found by its command only: its mark, whatever is installed.
    asked.clear();
    const QImage claudeCode = AssistantIcons::icon(Assistant::claudeCode, QSize(22, 22), tint, lookup);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(claudeCode.size(), QSize(22, 22));

    // With no known assistant there is no name to ask for, so the lookup stays unused and the
    // symbol still has the requested size.
    const QImage unknown = AssistantIcons::icon(std::nullopt, QSize(30, 30), tint, lookup);
    EXPECT_EQ(unknown.size(), QSize(30, 30));
    EXPECT_TRUE(asked.empty());
}

} // namespace
} // namespace quorvel
