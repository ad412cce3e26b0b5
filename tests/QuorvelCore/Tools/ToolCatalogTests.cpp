/*
 * Checks the tool catalogue against a hand-written table, then the apps, permissions and version
 * text that go with it. The table is compared by position, so the order of the catalogue is part
 * of what is fixed, not just its contents. Later tests view the same tools from other sides, by
 * name through a map and by app through per-app lists, and their totals must agree at 27. The
 * remaining tests fix user-facing sentences and exact parsing, where a change of case or a stray
 * space counts as a different value.
 */
#include "QuorvelCore/Permissions/Permission.h"
#include "QuorvelCore/Tools/AppVersion.h"
#include "QuorvelCore/Tools/ToolCatalog.h"

#include <gtest/gtest.h>

#include <numeric>

namespace quorvel {
namespace {

// One expected catalogue entry. The last field is optional because a tool may make no statement
// about idempotence, and an unset value is not equal to false.
struct Row {
    const char* name;
    const char* title;
    ManagedApp app;
    bool readOnly;
    bool destructive;
    std::optional<bool> idempotent;
};

// Row order matters, since the test below pairs row i with catalogue entry i. A new tool therefore
// needs its row at the same position, and the literal indexes and counts further down change with
// it. Only calendar_update_event and reminders_complete state idempotence, both as true; the
// others leave it unset. reminders_complete shows that a tool can write without being marked
// destructive.
const Row kCatalog[] = {
    {"calendar_today", "Today's calendar", ManagedApp::calendar, true, false, {}},
    {"calendar_events", "List calendar events", ManagedApp::calendar, true, false, {}},
    {"calendar_create_event", "Create calendar event", ManagedApp::calendar, false, false, {}},
    {"calendar_update_event", "Update calendar event", ManagedApp::calendar, false, true, true},
    {"reminders_list", "List reminders", ManagedApp::reminders, true, false, {}},
    {"reminders_create", "Create reminder", ManagedApp::reminders, false, false, {}},
    {"reminders_complete", "Complete reminder", ManagedApp::reminders, false, false, true},
    {"contacts_search", "Search contacts", ManagedApp::contacts, true, false, {}},
    {"notes_list", "List notes", ManagedApp::notes, true, false, {}},
    {"notes_read", "Read note", ManagedApp::notes, true, false, {}},
    {"notes_create", "Create note", ManagedApp::notes, false, false, {}},
    {"mail_mailboxes", "List mailboxes", ManagedApp::mail, true, false, {}},
    {"mail_list", "List mail", ManagedApp::mail, true, false, {}},
    {"mail_read", "Read mail message", ManagedApp::mail, true, false, {}},
    {"mail_search", "Search mail", ManagedApp::mail, true, false, {}},
    {"mail_unread", "List unread mail", ManagedApp::mail, true, false, {}},
    {"mail_index", "Build mail index", ManagedApp::mail, true, false, {}},
    {"messages_conversations", "List conversations", ManagedApp::messages, true, false, {}},
    {"messages_search", "Search messages", ManagedApp::messages, true, false, {}},
    {"messages_read", "Read conversation", ManagedApp::messages, true, false, {}},
    {"maps_search_places", "Search places", ManagedApp::maps, true, false, {}},
    {"maps_directions", "Get directions", ManagedApp::maps, true, false, {}},
    {"weather_current", "Current weather", ManagedApp::weather, true, false, {}},
    {"weather_forecast", "Weather forecast", ManagedApp::weather, true, false, {}},
    {"location_current", "Current location", ManagedApp::location, true, false, {}},
    {"shortcuts_list", "List shortcuts", ManagedApp::shortcuts, true, false, {}},
    {"shortcuts_run", "Run shortcut", ManagedApp::shortcuts, false, true, {}},
};

TEST(ToolCatalog, HoldsTheToolsInCatalogueOrder) {
    const auto& all = ToolCatalog::all();
    // A fatal check, because the loop indexes the table by the catalogue's size and would read
    // past its end if the catalogue were longer.
    ASSERT_EQ(all.size(), std::size(kCatalog));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Row& row = kCatalog[i];
        // Adds the tool's name to a failure inside this iteration, which would otherwise show only
        // the differing values.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(all[i].name, row.name);
        EXPECT_EQ(all[i].title, row.title);
        EXPECT_EQ(all[i].app, row.app);
        EXPECT_EQ(all[i].readOnly, row.readOnly);
        EXPECT_EQ(all[i].destructive, row.destructive);
        EXPECT_EQ(all[i].idempotent, row.idempotent);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. For notes_list the prefix is "notes_" and the result is 0; a match further
        // in would give npos instead.
        EXPECT_EQ(all[i].name.rfind(std::string(row.app.rawValue()) + "_", 0), 0u)
            << "name begins with its app";
        EXPECT_FALSE(all[i].description.empty());
    }
}

TEST(ToolCatalog, DescriptionsKeepTheirPunctuation) {
    const auto& all = ToolCatalog::all();
    // The three escaped bytes are the UTF-8 form of an em dash, spelled out so the expectation
    // does not depend on the encoding of the source file. Index 8 is notes_list, counting from 0,
    // so inserting a tool earlier in the catalogue shifts the indexes used here.
    EXPECT_EQ(all[8].description, "List every note's id and name (bodies excluded \xE2\x80\x94 read one with "
                                  "notes_read). Sorted by name.");
    EXPECT_EQ(all[1].description, "List Calendar events across whole local days, from \"from\" through "
                                  "\"to\" inclusive (both YYYY-MM-DD; "
                                  "\"to\" defaults to \"from\"). Timestamps carry an explicit UTC offset.");
    EXPECT_EQ(all[26].description, "Run one shortcut by its exact name (from shortcuts_list) and return "
                                   "whatever it produced. The name must "
                                   "match character for character \xE2\x80\x94 a near miss runs nothing and "
                                   "lists the candidates. Shortcuts "
                                   "that wait for someone to click are stopped after two minutes.");
}

TEST(ToolCatalog, MapsToolNamesToAppsExactly) {
    const auto& map = ToolCatalog::appsByTool();
    EXPECT_EQ(map.size(), 27u);
    EXPECT_EQ(map.at("calendar_today"), ManagedApp::calendar);
    EXPECT_EQ(map.at("shortcuts_run"), ManagedApp::shortcuts);
    // Lookup takes whole names only: an app's own name, a different case and a leading space all
    // find nothing.
    EXPECT_EQ(map.count("calendar"), 0u);
    EXPECT_EQ(map.count("Calendar_today"), 0u);
    EXPECT_EQ(map.count(" calendar_today"), 0u);
}

TEST(ManagedApp, ToolsPerAppInCatalogueOrder) {
    std::vector<std::string> mailTools;
    // The per-app list keeps catalogue order, so the expected names follow the mail rows of the
    // table above from top to bottom.
    for (const auto& spec : ManagedApp(ManagedApp::mail).tools()) {
        mailTools.push_back(spec.name);
    }
    EXPECT_EQ(mailTools, (std::vector<std::string>{"mail_mailboxes", "mail_list", "mail_read", "mail_search",
                                                   "mail_unread", "mail_index"}));
    // These counts follow the order of ManagedApp::allCases(), not that of the catalogue: mail,
    // with 6, comes before notes, with 3, although the notes tools are listed first in the table.
    // The sum 4+3+1+6+3+3+2+2+1+2 is 27, so each tool is counted under one app.
    const std::int64_t expectedCounts[] = {4, 3, 1, 6, 3, 3, 2, 2, 1, 2};
    std::int64_t total = 0;
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(ManagedApp::allCases()[i].toolCount(), expectedCounts[i]);
        total += ManagedApp::allCases()[i].toolCount();
    }
    EXPECT_EQ(total, 27);
}

TEST(ManagedApp, RawValuesNamesAndBlurbs) {
    const char* raws[] = {"calendar", "reminders", "contacts", "mail",     "notes",
                          "messages", "maps",      "weather",  "location", "shortcuts"};
    const char* names[] = {"Calendar", "Reminders", "Contacts", "Mail",     "Notes",
                           "Messages", "Maps",      "Weather",  "Location", "Shortcuts"};
    // Position i ties together the case, its raw value and its display name, so both arrays must
    // be kept in the order of allCases().
    for (std::size_t i = 0; i < 10; ++i) {
        ManagedApp app = ManagedApp::allCases()[i];
        EXPECT_EQ(app.rawValue(), raws[i]);
        EXPECT_EQ(app.displayName(), names[i]);
        EXPECT_EQ(ManagedApp::fromRawValue(raws[i]), app);
    }
    // The display name is not accepted as a raw value, and trailing spaces are not trimmed.
    EXPECT_FALSE(ManagedApp::fromRawValue("Calendar").has_value());
    EXPECT_FALSE(ManagedApp::fromRawValue("calendar ").has_value());
    EXPECT_FALSE(ManagedApp::fromRawValue("").has_value());
    EXPECT_EQ(ManagedApp(ManagedApp::contacts).wizardBlurb(), "Names, emails and phone numbers");
    EXPECT_EQ(ManagedApp(ManagedApp::location).wizardBlurb(), "Where this computer is");
}

TEST(ManagedApp, DisabledMessageNamesTheAppTwice) {
    // Two apps are tried so that a name fixed in either place, at the start or after "switch on",
    // would show up as a mismatch.
    EXPECT_EQ(ManagedApp(ManagedApp::shortcuts).disabledToolMessage(),
              "Shortcuts is switched off in Quorvel. Click the Quorvel icon in the system tray (or in the "
              "\"Quorvel status\" window where there is no tray), switch on Shortcuts, and try again.");
    EXPECT_EQ(
        ManagedApp(ManagedApp::mail).disabledToolMessage(),
        "Mail is switched off in Quorvel. Click the Quorvel icon in the system tray (or in the \"Quorvel "
        "status\" window where there is no tray), switch on Mail, and try again.");
}

TEST(ManagedApp, PermissionsEachAppNeeds) {
    using P = Permission;
    EXPECT_EQ(ManagedApp(ManagedApp::calendar).permissions(), std::vector<P>{P::calendars()});
    EXPECT_EQ(ManagedApp(ManagedApp::mail).permissions(), std::vector<P>{P::automation("Mail")});
    EXPECT_EQ(ManagedApp(ManagedApp::shortcuts).permissions(), std::vector<P>{P::automation("Shortcuts")});
    EXPECT_EQ(ManagedApp(ManagedApp::messages).permissions(), std::vector<P>{P::messagesDatabase()});
    EXPECT_TRUE(ManagedApp(ManagedApp::maps).permissions().empty());
    EXPECT_TRUE(ManagedApp(ManagedApp::weather).permissions().empty());
    // The scripted app is part of a permission's identity; without it, a grant for one app would
    // compare equal to a grant for another.
    EXPECT_NE(P::automation("Mail"), P::automation("Notes"));
}

TEST(Permission, TextsAndSettingsAddresses) {
    // Most permissions cannot name an app here and say "this app", while the automation permission
    // knows its target and names it, as the Notes case below shows.
    EXPECT_EQ(Permission::calendars().recovery(), "Switch this app off and on again to ask once more.");
    EXPECT_EQ(Permission::locationServices().settingsURL(),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_LocationServices");
    // The settings address is optional, so callers have to handle a permission that has no page to
    // open.
    EXPECT_FALSE(Permission::messagesDatabase().settingsURL().has_value());
    EXPECT_EQ(Permission::automation("Shortcuts").displayName(), "Automation for Shortcuts");
    EXPECT_EQ(Permission::automation("Notes").recovery(), "Switch Notes off and on again to ask once more.");
    // No application here can be scripted for Mail, Notes or Shortcuts, open or not.
    EXPECT_EQ(Permission::automation("Notes").notCheckedReason(),
              "Quorvel cannot check this: no application can be scripted for Notes on this system.");
    EXPECT_EQ(Permission::contacts().notCheckedReason(), "The system did not say.");
}

TEST(AppVersion, ShortVersionFromInfoDictionary) {
    using Info = std::map<std::string, std::any>;
    EXPECT_EQ(AppVersion::shortVersion(std::nullopt), "0.0.0");
    EXPECT_EQ(AppVersion::shortVersion(Info{}), "0.0.0");
    // The dictionary holds values of any type. The number 12 is not a string, so it is treated
    // like an absent version and not converted to text.
    EXPECT_EQ(AppVersion::shortVersion(Info{{"CFBundleShortVersionString", 12}}), "0.0.0");
    EXPECT_EQ(AppVersion::shortVersion(Info{{"CFBundleShortVersionString", std::string()}}), "0.0.0");
    // The build number under the other key is no substitute for the short version, so the fallback
    // still applies.
    EXPECT_EQ(AppVersion::shortVersion(Info{{"CFBundleVersion", std::string("7")}}), "0.0.0");
    // Only an empty string counts as missing; a non-empty one is returned as it stands, with its
    // spaces.
    EXPECT_EQ(AppVersion::shortVersion(Info{{"CFBundleShortVersionString", std::string(" 1.2 ")}}), " 1.2 ");
}

} // namespace
} // namespace quorvel
