/*
 * Checks the small drawn marks that stand for assistants, and the marks a setup leaves on record.
 * An outline is parsed into segments of a kind and six values, the colour comes from a hex text,
 * and an assistant without a drawing is covered by its initials. The parsing rules are tested on
 * short texts first, then the whole table of marks is run through them.
 */
#include "QuorvelCore/Assistants/AssistantMark.h"
#include "QuorvelCore/Assistants/AssistantSetupResult.h"

#include <gtest/gtest.h>

#include <set>

namespace quorvel {
namespace {

using Segment = AssistantMark::Segment;
using Kind = Segment::Case;

// A move or a line uses the first two of the six values. The other four are zero, as the parser is
// expected to leave them.
Segment point(Kind kind, double x, double y) {
    return Segment{kind, {x, y, 0, 0, 0, 0}};
}

TEST(AssistantMark, PathLanguage) {
    struct Row {
        std::string_view outline;
        std::vector<Segment> expected;
    };
    const Segment close{Kind::close, {}};
    // Tokens are split at blanks, so "M1 2" is not read, and one token that is not understood
    // empties the whole result. Further pairs after M are moves, not lines as in SVG. Numbers that
    // do not fill a segment are dropped: the 7 in "L 5 6 7" and the "3 4" after Z.
    const Row rows[] = {
        {"M 1 2 L 3 4 L 5 6 Z",
         {point(Kind::move, 1, 2), point(Kind::line, 3, 4), point(Kind::line, 5, 6), close}},
        {"M 1 2 3 4 L 5 6 7", {point(Kind::move, 1, 2), point(Kind::move, 3, 4), point(Kind::line, 5, 6)}},
        {"C 1 2 3 4 5 6 7 8", {Segment{Kind::curve, {1, 2, 3, 4, 5, 6}}}},
        {"M 1 2 ?", {}},
        {"M1 2", {}},
        {"m 1 2 l 3 4 z", {}},
        {"  M  -1.5 +2e1  ", {point(Kind::move, -1.5, 20)}},
        {"M 1 2 Z Z 3 4", {point(Kind::move, 1, 2), close, close}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(AssistantMark::segments(row.outline), row.expected) << row.outline;
    }
}

TEST(AssistantMark, TableOfMarksAndTheirColours) {
    // Collects the assistants without a drawing. The exact comparison at the end means that a new
    // assistant needs either a mark or a place in that list.
    std::set<std::string_view> without;
    for (Assistant assistant : Assistant::allCases()) {
        const auto mark = AssistantMark::mark(assistant);
        if (!mark) {
            without.insert(assistant.rawValue());
            continue;
        }
        EXPECT_TRUE(mark->rgb()) << assistant.rawValue();
        const auto segments = mark->segments();
        // An empty list is also how an outline that cannot be read shows itself, so this catches a
        // typing error in the table.
        ASSERT_FALSE(segments.empty()) << assistant.rawValue();
        for (const Segment& segment : segments) {
            // Checks curve control points too, not just end points. Unused values are zero and
            // pass.
            for (double value : segment.values) {
                EXPECT_GE(value, 0);
                EXPECT_LE(value, AssistantMark::side);
            }
        }
    }
    EXPECT_EQ(without, (std::set<std::string_view>{"vscode", "vscode-insiders", "msty-studio"}));
    EXPECT_EQ(AssistantMark::mark(Assistant::kiro)->hex, "#9046FF");
    EXPECT_EQ(AssistantMark::mark(Assistant::zed)->hex, "#084CCF");
}

TEST(AssistantMark, ColourAndMonochrome) {
    const AssistantMark withHash{"#D97757", ""};
    const AssistantMark without{"D97757", ""};
    ASSERT_TRUE(withHash.rgb());
    EXPECT_EQ(withHash.rgb(), without.rgb());
    // Each pair of hex digits is scaled to 0 through 1: 0xD9 is 217, so red is about 0.851.
    EXPECT_DOUBLE_EQ(withHash.rgb()->red, 0xD9 / 255.0);
    EXPECT_DOUBLE_EQ(withHash.rgb()->blue, 0x57 / 255.0);
    EXPECT_FALSE(withHash.isNearMonochrome());
    // A text that is no six-digit hex colour gives no colour and counts as near monochrome.
    for (std::string_view bad : {"#D9775", "#D9775700", "#GGGGGG", ""}) {
        const AssistantMark mark{bad, ""};
        EXPECT_FALSE(mark.rgb()) << bad;
        EXPECT_TRUE(mark.isNearMonochrome()) << bad;
    }
    // The channels lie close together: they span 5, 3, 5 and 0, against 130 for #D97757. The last
    // colour is white, so the test is not about darkness alone.
    for (std::string_view dark : {"#1F1D1A", "#18181B", "#0B100F", "#FFFFFF"}) {
        EXPECT_TRUE((AssistantMark{dark, ""}.isNearMonochrome())) << dark;
    }
    EXPECT_FALSE(AssistantMark::mark(Assistant::raycast)->isNearMonochrome());
    EXPECT_TRUE(AssistantMark::mark(Assistant::windsurf)->isNearMonochrome());
}

// Two letters at most, and the two VS Code variants share theirs, so initials do not identify an
// assistant.
TEST(AssistantMark, Initials) {
    EXPECT_EQ(AssistantMark::initials(Assistant::vsCodeInsiders), "VS");
    EXPECT_EQ(AssistantMark::initials(Assistant::vsCode), "VS");
    EXPECT_EQ(AssistantMark::initials(Assistant::mstyStudio), "MS");
    EXPECT_EQ(AssistantMark::initials(Assistant::goose), "G");
    EXPECT_EQ(AssistantMark::initials(Assistant::cursor), "C");
}

// What a setup leaves behind, whichever pane ran it: what reached the assistant is set up, a snippet on the
// clipboard is copied, and nothing that reached neither changes an earlier mark.
TEST(AssistantSetupResultMark, EachOutcomeLeavesItsMark) {
    // The mark follows from the result alone: opening a link counts as much as writing the file,
    // without word back from the assistant.
    const struct {
        AssistantSetupResult result;
        std::optional<AssistantSetupMark> mark;
    } cases[] = {
        {AssistantSetupResult::openedURL("cursor://install"), AssistantSetupMark::setUp},
        {AssistantSetupResult::ranCommand({"claude", "mcp", "add"}), AssistantSetupMark::setUp},
        {AssistantSetupResult::wroteConfigFile("/home/a/.cursor/mcp.json"), AssistantSetupMark::setUp},
        {AssistantSetupResult::openedClaudeExtension(), AssistantSetupMark::setUp},
        {AssistantSetupResult::copiedConfiguration("settings"), AssistantSetupMark::copied},
        {AssistantSetupResult::configurationNotCopied("settings", std::nullopt, "{}"), std::nullopt},
        {AssistantSetupResult::failed("no file"), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result.mark(), c.mark) << int(c.result.kind());
    }
}

} // namespace
} // namespace quorvel
