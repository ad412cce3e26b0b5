// The texts of the settings window's pane summaries and list headings.
#include "QuorvelCore/Settings/PaneHeading.h"
#include "QuorvelCore/Settings/SettingsPane.h"
#include "QuorvelCore/Tools/ToolCatalog.h"
#include "QuorvelCore/Tools/ToolSplit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

// Exactly one tool takes the singular; zero takes the plural like any larger number. Being off
// replaces the word "available" with a middle dot and "off", while the tool count stays visible.
TEST(PaneHeadingTests, SummariesAndRowLines) {
    EXPECT_EQ(PaneHeading::assistantsSummary(0), "0 connected");
    EXPECT_EQ(PaneHeading::assistantsSummary(1), "1 connected");
    EXPECT_EQ(PaneHeading::assistantsSummary(2), "2 connected");
    EXPECT_EQ(PaneHeading::appRowLine(1, true), "1 tool available");
    EXPECT_EQ(PaneHeading::appRowLine(3, false), "3 tools \u00b7 off");
    EXPECT_EQ(PaneHeading::appRowLine(0, true), "0 tools available");
    EXPECT_EQ(PaneHeading::appRowLine(0, false), "0 tools \u00b7 off");
    EXPECT_EQ(PaneHeading::generalSummary, "How Quorvel behaves on this computer");
    EXPECT_EQ(PaneHeading::connectionsSummary, "How assistants reach Quorvel");
    EXPECT_EQ(PaneHeading::onThisMacTitle, "On this computer");
}

// Counts the read-only flags by hand and compares them with the app's own split, whose fields are
// total, reads and writes. Writes are the remainder, so the two parts add up to the total.
TEST(PaneHeadingTests, ToolSplitCountsReadOnlyFlagsOfTheCatalogue) {
    std::int64_t total = 0;
    for (ManagedApp app : ManagedApp::allCases()) {
        const ToolSplit split = app.toolSplit();
        std::int64_t reads = 0;
        for (const ToolSpec& tool : ToolCatalog::toolsFor(app)) {
            reads += tool.readOnly ? 1 : 0;
        }
        EXPECT_EQ(split, (ToolSplit{app.toolCount(), reads, app.toolCount() - reads})) << app.rawValue();
        total += split.total;
    }
    // A fixed number, so adding or removing a catalogue tool has to be reflected here. The status
    // panel tests expect the same 27.
    EXPECT_EQ(total, 27);
    EXPECT_EQ(ManagedApp(ManagedApp::weather).toolSplit().writes, 0) << "all read-only";
    // Together with the weather check this rules out a split that counts every tool as read-only.
    EXPECT_GT(ManagedApp(ManagedApp::calendar).toolSplit().writes, 0);
}

TEST(PaneHeadingTests, SettingsAddressOfEachApp) {
    const std::string prefix = "x-apple.systempreferences:com.apple.preference.security?";
    struct Row {
        ManagedApp app;
        std::optional<std::string> url;
    };
    // Mail, Notes and Shortcuts share the automation page because macOS lists control of other
    // apps there. Maps and Weather need no permission, and Messages is regained by choosing its
    // database file, so these three have no address.
    const std::vector<Row> rows{
        {ManagedApp::calendar, prefix + "Privacy_Calendars"},
        {ManagedApp::reminders, prefix + "Privacy_Reminders"},
        {ManagedApp::contacts, prefix + "Privacy_Contacts"},
        {ManagedApp::mail, prefix + "Privacy_Automation"},
        {ManagedApp::notes, prefix + "Privacy_Automation"},
        {ManagedApp::messages, std::nullopt},
        {ManagedApp::maps, std::nullopt},
        {ManagedApp::weather, std::nullopt},
        {ManagedApp::location, prefix + "Privacy_LocationServices"},
        {ManagedApp::shortcuts, prefix + "Privacy_Automation"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SettingsPane::url(row.app), row.url) << row.app.rawValue();
    }
}

} // namespace
} // namespace quorvel
