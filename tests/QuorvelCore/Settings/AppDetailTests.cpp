/*
 * Exercises AppDetail::make, which turns an app, its on/off state, an optional permission status
 * and a blurb into what the settings window shows for that app. Permission rows are compared
 * whole, with badge, hint text and settings address, while tool rows are compared with what
 * ToolCatalog holds for the same app. The one-line tool descriptions are checked twice: through
 * real catalogue entries, and through a table that calls the cutting function directly. The last
 * test pins the titles of access kinds and badges.
 */
#include "QuorvelCore/Settings/AppDetail.h"
#include "QuorvelCore/Tools/ToolCatalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using Badge = AppDetail::GrantBadge;

// The expected row reads permission, badge, hint, settings address. Comparing it whole means that
// a wrong hint or a stray address fails even when the badge is right.
TEST(AppDetailTests, PermissionRowsFollowTheOneStatusGiven) {
    struct Row {
        ManagedApp app;
        std::optional<PermissionStatus> status;
        AppDetail::PermissionRow expected;
        // Defaults to on, so a row names it only when the app is switched off. That changes the
        // hint for an undetermined permission from switching off and on again to simply switching
        // on.
        bool isOn = true;
    };
    const Permission calendars = Permission::calendars();
    const Permission mail = Permission::automation("Mail");
    const Permission messages = Permission::messagesDatabase();
    // A denied permission carries a recovery hint plus the address of the matching privacy page.
    // Messages is the exception: its access comes from choosing chat.db, so it has a hint and no
    // address. An unknown status and a missing one must give the same row.
    const std::vector<Row> rows{
        {ManagedApp::calendar,
         PermissionStatus::granted,
         {calendars, Badge::granted, std::nullopt, std::nullopt}},
        {ManagedApp::calendar,
         PermissionStatus::notDetermined,
         {calendars, Badge::required,
          "Quorvel has not asked for it yet. Switch Calendar off and on again to ask.", std::nullopt}},
        // Switched off, switching it on is what asks.
        {ManagedApp::calendar,
         PermissionStatus::notDetermined,
         {calendars, Badge::required, "Quorvel has not asked for it yet. Switching Calendar on asks.",
          std::nullopt},
         false},
        {ManagedApp::calendar,
         PermissionStatus::denied,
         {calendars, Badge::denied, calendars.recovery(),
          "x-apple.systempreferences:com.apple.preference.security?Privacy_Calendars"}},
        {ManagedApp::mail,
         PermissionStatus::denied,
         {mail, Badge::denied, mail.recovery(),
          "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"}},
        {ManagedApp::messages,
         PermissionStatus::denied,
         {messages, Badge::denied, "Switch Messages off and on again to choose chat.db once more.",
          std::nullopt}},
        {ManagedApp::mail,
         PermissionStatus::unknown,
         {mail, Badge::notChecked, mail.notCheckedReason(), std::nullopt}},
        {ManagedApp::mail, std::nullopt, {mail, Badge::notChecked, mail.notCheckedReason(), std::nullopt}},
    };
    for (const Row& row : rows) {
        const AppDetail detail = AppDetail::make(row.app, row.isOn, row.status, "blurb");
        // Fatal on purpose: the next check reads permissions[0], which is undefined behaviour on
        // an empty vector.
        ASSERT_EQ(detail.permissions.size(), 1u);
        EXPECT_EQ(detail.permissions[0], row.expected) << detail.app.rawValue();
        // A detail with permission rows must not also carry the line saying that none are needed.
        EXPECT_FALSE(detail.noPermissionsLine);
    }
}

TEST(AppDetailTests, AppsWithoutPermissionsSayTheyNeedNone) {
    for (ManagedApp app : {ManagedApp(ManagedApp::maps), ManagedApp(ManagedApp::weather)}) {
        // The denied status must be ignored here: an app without permissions gets no row whatever
        // status is passed in. The second value is an empty optional, for no status at all.
        for (auto status : {std::optional(PermissionStatus::denied), std::optional<PermissionStatus>()}) {
            const AppDetail detail = AppDetail::make(app, false, status, "b");
            EXPECT_TRUE(detail.permissions.empty());
            EXPECT_EQ(detail.noPermissionsLine, std::string(app.displayName()) + " needs no permission.");
        }
    }
}

TEST(AppDetailTests, ToolsCountsAndRefusalsOfAnApp) {
    const AppDetail detail =
        AppDetail::make(ManagedApp::reminders, false, std::nullopt, "Tasks, when you ask.");
    EXPECT_EQ(detail.app, ManagedApp::reminders);
    EXPECT_FALSE(detail.isOn);
    EXPECT_EQ(detail.blurb, "Tasks, when you ask.");
    // Names, titles and access come from the catalogue rather than from literals, so rewording a
    // tool leaves this test alone. Reordering or dropping tools on the way into the detail makes
    // it fail.
    const auto specs = ToolCatalog::toolsFor(ManagedApp::reminders);
    // Stops the test before the loop could index past the end of detail.tools.
    ASSERT_EQ(detail.tools.size(), specs.size());
    EXPECT_EQ(detail.toolCount, static_cast<std::int64_t>(specs.size()));
    for (std::size_t i = 0; i < specs.size(); ++i) {
        EXPECT_EQ(detail.tools[i].name, specs[i].name);
        EXPECT_EQ(detail.tools[i].title, specs[i].title);
        EXPECT_EQ(detail.tools[i].access,
                  specs[i].readOnly ? AppDetail::Access::readOnly : AppDetail::Access::writes);
    }
    // Unlike the tools, the refusals are spelled out in full, so changing their wording or order
    // means changing this list too.
    EXPECT_EQ(detail.refusals,
              (std::vector<std::string>{"Delete a reminder or a list.",
                                        "Change a reminder after it is created, other than marking it done.",
                                        "Create or rename lists."}));
    // An app may have no refusals at all; the list is then empty.
    EXPECT_TRUE(AppDetail::make(ManagedApp::location, true, std::nullopt, "").refusals.empty());
    EXPECT_EQ(ManagedApp(ManagedApp::weather).refusals().size(), 2u);
    // Equality covers the whole detail, so an unknown status and no status must not differ in any
    // compared field.
    EXPECT_EQ(AppDetail::make(ManagedApp::mail, true, PermissionStatus::unknown, ""),
              AppDetail::make(ManagedApp::mail, true, std::nullopt, ""));
}

TEST(AppDetailTests, CatalogueDescriptionsCutToOneLine) {
    const AppDetail location = AppDetail::make(ManagedApp::location, true, std::nullopt, "");
    // Uses at(0), which throws on an empty list, so a missing tool fails the test instead of
    // reading invalid memory.
    EXPECT_EQ(location.tools.at(0).description, "Where this computer is.");
    const AppDetail mail = AppDetail::make(ManagedApp::mail, true, std::nullopt, "");
    // Looks the tool up by name, so its position in the catalogue does not matter.
    const auto read = std::find_if(mail.tools.begin(), mail.tools.end(),
                                   [](const AppDetail::ToolRow& row) { return row.name == "mail_read"; });
    // Must hold before read is dereferenced below, since the end iterator points at no row.
    ASSERT_NE(read, mail.tools.end());
    EXPECT_EQ(read->description,
              "Read one message in full by id (ids come from mail_list, mail_search and mail_unread).");
}

// The line ends at the first full stop or colon and closes with a full stop; text with neither
// stays as it is, without one added. The stop needs no space after it, so "1.2" is cut to "1.".
TEST(AppDetailTests, OneLineTable) {
    struct Row {
        const char* description;
        const char* line;
    };
    // Line breaks are joined before the cut, and do not end the line themselves. A \r\n pair gives
    // one space, not two, and the Unicode separators, vertical tab, form feed and U+0085 count as
    // breaks as well. Blank text becomes empty rather than a lone full stop.
    const std::vector<Row> rows{
        {"Lists events. Then more.", "Lists events."},
        {"Where it is: latitude, longitude.", "Where it is."},
        {"No stop at all", "No stop at all"},
        {"  First line\nsecond line\r\nthird\u2028fourth\u2029fifth\x0Bsixth\x0Cseventh\u0085end  ",
         "First line second line third fourth fifth sixth seventh end"},
        {"\n\n\r\n  Blank lines first. Then", "Blank lines first."},
        {"Needs version 1.2 or later", "Needs version 1."},
        {"One, two, three", "One, two, three"},
        {"Ends here:", "Ends here."},
        {"\t\t", ""},
        {"", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(AppDetail::ToolRow::oneLine(row.description), row.line) << row.description;
    }
}

TEST(AppDetailTests, Titles) {
    EXPECT_EQ(AppDetail::title(AppDetail::Access::readOnly), "Read-only");
    EXPECT_EQ(AppDetail::title(AppDetail::Access::writes), "Writes");
    EXPECT_EQ(AppDetail::title(Badge::granted), "Granted");
    EXPECT_EQ(AppDetail::title(Badge::required), "Required");
    EXPECT_EQ(AppDetail::title(Badge::denied), "Denied");
    EXPECT_EQ(AppDetail::title(Badge::notChecked), "Not checked");
    // The refusals start with a verb, such as "Delete a reminder or a list.", so they read on from
    // this title.
    EXPECT_EQ(AppDetail::refusalsTitle, "Quorvel will not");
}

} // namespace
} // namespace quorvel
