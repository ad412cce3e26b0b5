#include "QuorvelApp/Fixtures/FixtureAdapters.h"

#include "QuorvelApp/Calendar/CalendarAdapter.h"
#include "QuorvelApp/Contacts/ContactsAdapter.h"
#include "QuorvelApp/Fixtures/FixtureError.h"
#include "QuorvelApp/Fixtures/TemporaryFixtureFolder.h"
#include "QuorvelApp/Location/LocationAdapter.h"
#include "QuorvelApp/Mail/MailAdapter.h"
#include "QuorvelApp/Maps/MapsAdapter.h"
#include "QuorvelApp/Messages/MessagesAdapter.h"
#include "QuorvelApp/Notes/NotesAdapter.h"
#include "QuorvelApp/Reminders/RemindersAdapter.h"
#include "QuorvelApp/Shortcuts/ShortcutsAdapter.h"
#include "QuorvelApp/Weather/WeatherAdapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

namespace quorvel {
namespace {

using testing::TemporaryFixtureFolder;

/// Every fixture file, in the order they are read.
const std::pair<const char*, const char*> filesInReadingOrder[] = {
    {"calendar", "events.json"},   {"reminders", "reminders.json"}, {"contacts", "contacts.json"},
    {"notes", "notes.json"},       {"mail", "messages.json"},       {"messages", "conversations.json"},
    {"maps", "places.json"},       {"maps", "routes.json"},         {"weather", "weather.json"},
    {"location", "location.json"}, {"shortcuts", "shortcuts.json"},
};

void writeEmptyButValid(const TemporaryFixtureFolder& folder) {
    for (const auto& [app, file] : filesInReadingOrder) {
        folder.writeText(app, file, "[]");
    }
    folder.writeText(
        "location", "location.json",
        R"({"latitude": 1, "longitude": 2, "accuracyMeters": 3, "timestamp": "2026-03-11T09:00:00Z"})");
}

TEST(FixtureAdaptersTest, BuildsAllTenOverValidFiles) {
    TemporaryFixtureFolder folder;
    writeEmptyButValid(folder);
    int hookCalls = 0;
    const FixtureAdapters adapters = loadFixtureAdapters(folder.path(), [&] { ++hookCalls; });
    EXPECT_EQ(hookCalls, 1);
    ASSERT_TRUE(adapters.calendar && adapters.reminders && adapters.contacts && adapters.notes &&
                adapters.mail && adapters.messages && adapters.maps && adapters.weather &&
                adapters.location && adapters.shortcuts);
    EXPECT_TRUE(adapters.reminders->reminders().empty());
    EXPECT_EQ(adapters.location->currentLocation().accuracyMeters, 3);
    EXPECT_TRUE(adapters.shortcuts->shortcuts().empty());
}

TEST(FixtureAdaptersTest, TheFirstUnreadableFileInReadingOrderIsReported) {
    for (std::size_t broken = 0; broken < std::size(filesInReadingOrder); ++broken) {
        TemporaryFixtureFolder folder;
        writeEmptyButValid(folder);
        // Break this file and every later one: only this one may be named.
        for (std::size_t i = broken; i < std::size(filesInReadingOrder); ++i) {
            folder.writeText(filesInReadingOrder[i].first, filesInReadingOrder[i].second, "not json");
        }
        const auto expected =
            folder.path() / filesInReadingOrder[broken].first / filesInReadingOrder[broken].second;
        try {
            loadFixtureAdapters(folder.path());
            ADD_FAILURE() << "loaded with " << expected << " broken";
        } catch (const FixtureError& error) {
            EXPECT_EQ(error.path(), expected.string());
        }
    }
}

TEST(FixtureAdaptersTest, AMissingFolderReportsTheCalendarFile) {
    TemporaryFixtureFolder folder;
    const auto missing = folder.path() / "nothing-here";
    try {
        loadFixtureAdapters(missing);
        FAIL();
    } catch (const FixtureError& error) {
        EXPECT_EQ(error.path(), (missing / "calendar" / "events.json").string());
        EXPECT_EQ(std::string(error.what()), "could not load fixture " +
                                                 (missing / "calendar" / "events.json").string() +
                                                 ": No such file or directory");
    }
}

TEST(FixtureAdaptersTest, HookRunsAfterTheCalendarAndBeforeTheOtherFiles) {
    TemporaryFixtureFolder folder;
    writeEmptyButValid(folder);
    folder.writeText("reminders", "reminders.json", "{");
    EXPECT_THROW(loadFixtureAdapters(folder.path(), [] { throw std::runtime_error("clock"); }),
                 std::runtime_error);

    folder.writeText("calendar", "events.json", "{");
    bool called = false;
    EXPECT_THROW(loadFixtureAdapters(folder.path(), [&] { called = true; }), FixtureError);
    EXPECT_FALSE(called);
}

} // namespace
} // namespace quorvel
