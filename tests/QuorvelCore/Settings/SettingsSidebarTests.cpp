// The settings window's sidebar: titles, symbols, counts and summaries.
#include "QuorvelCore/Settings/SettingsSidebar.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvel {
namespace {

using Pane = StatusPanel::Pane;

// One pane with the counts it is given and the three texts expected back. An empty count means
// that the pane shows no number, which differs from showing "0".
struct SidebarRowCase {
    Pane pane;
    SettingsSidebar::Counts counts;
    std::optional<std::string> count;
    std::string summary;
    std::string accessibilityLabel;
};

TEST(SettingsSidebarTests, CountsSummariesAndLabelsFollowTheCounts) {
    // Counts holds the apps switched on, then the assistants connected. The pair {3, 0} gives
    // "3/10" for apps but "0" for assistants, so mixing up the two fields fails. The 10 is the
    // number of managed apps and is not part of the input. Each label is the pane's title, a full
    // stop and the summary.
    const SidebarRowCase cases[] = {
        {Pane::general,
         {3, 2},
         std::nullopt,
         "How Quorvel behaves on this computer",
         "General. How Quorvel behaves on this computer"},
        {Pane::apps, {0, 0}, "0/10", "None switched on", "Apps. None switched on"},
        {Pane::apps, {3, 0}, "3/10", "3 of 10 switched on", "Apps. 3 of 10 switched on"},
        {Pane::apps, {10, 0}, "10/10", "All 10 switched on", "Apps. All 10 switched on"},
        {Pane::assistants, {3, 0}, "0", "0 connected", "Assistants. 0 connected"},
        {Pane::assistants, {0, 1}, "1", "1 connected", "Assistants. 1 connected"},
        {Pane::assistants, {0, 12}, "12", "12 connected", "Assistants. 12 connected"},
        {Pane::connections,
         {3, 2},
         std::nullopt,
         "How assistants reach Quorvel",
         "Connections. How assistants reach Quorvel"},
    };
    for (const SidebarRowCase& row : cases) {
        // Adds the pane and summary to any failure in this pass, since the three checks below do
        // not say which row they belong to.
        SCOPED_TRACE(std::string(row.pane.rawValue()) + " " + row.summary);
        EXPECT_EQ(SettingsSidebar::count(row.pane, row.counts), row.count);
        EXPECT_EQ(SettingsSidebar::summary(row.pane, row.counts), row.summary);
        EXPECT_EQ(SettingsSidebar::accessibilityLabel(row.pane, row.counts), row.accessibilityLabel);
    }
}

// Joining the texts into one string checks the order and number of panes along with the wording: a
// missing, extra or moved pane changes the result.
TEST(SettingsSidebarTests, TitlesAndSymbolsInSidebarOrder) {
    std::string titles;
    std::string symbols;
    for (Pane pane : Pane::allCases()) {
        titles += std::string(SettingsSidebar::title(pane)) + "|";
        symbols += std::string(SettingsSidebar::symbol(pane)) + "|";
    }
    EXPECT_EQ(titles, "General|Apps|Assistants|Connections|");
    EXPECT_EQ(
        symbols,
        "gearshape|square.grid.2x2|bubble.left.and.bubble.right|point.3.connected.trianglepath.dotted|");
}

} // namespace
} // namespace quorvel
