/*
 * Checks an adapter that serves reminders from a JSON fixture file and keeps its changes in the
 * adapter object. The fixture class writes three reminders before a test body runs; the body then
 * builds an adapter over that folder and lists, creates or completes through it. Several tests
 * read the reminders or lists again after a call, so they show what was stored as well as what was
 * returned. Refused calls must leave that state alone, and a file lacking a required field must
 * stop the adapter from being built at all.
 */
#include "QuorvelApp/Fixtures/FixtureRemindersAdapter.h"

#include "QuorvelApp/Fixtures/FixtureError.h"
#include "QuorvelApp/Fixtures/TemporaryFixtureFolder.h"
#include "QuorvelCore/Reminders/RemindersAccessError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using nlohmann::json;
using testing::TemporaryFixtureFolder;

class FixtureRemindersAdapterTest : public ::testing::Test {
protected:
    // Runs before each test body, so the file is in place when the body builds its adapter. Only
    // r2 has notes and a due time; r1 and r3 show that those two may be left out.
    FixtureRemindersAdapterTest() {
        folder.write("reminders", "reminders.json", json::parse(R"([
            {"id": "r1", "list": "Home", "title": "Water the plants", "completed": false, "priority": 0},
            {"id": "r2", "list": "Work", "title": "Send the report", "notes": "Q1 figures",
             "due": "2026-03-12T17:00:00Z", "completed": true, "priority": 1},
            {"id": "r3", "list": "Home", "title": "Book the dentist", "completed": false, "priority": 5}
        ])"));
    }

    // A member of the fixture, so it outlives the adapters that are local to a test body, and its
    // files go once the test ends.
    TemporaryFixtureFolder folder;
};

TEST_F(FixtureRemindersAdapterTest, ListsEveryReminderInFileOrder) {
    FixtureRemindersAdapter adapter(folder.path());
    const auto all = adapter.reminders();
    ASSERT_EQ(all.size(), 3u);
    // r2 is the one entry with every field filled: the due text 2026-03-12T17:00:00Z must come out
    // as 17:00 UTC on that day.
    EXPECT_EQ(all[1], (ReminderSummary{"r2", "Work", "Send the report", "Q1 figures",
                                       utcInstant(2026, 3, 12, 17), true, 1}));
    EXPECT_EQ(all[2].id, "r3");
}

TEST_F(FixtureRemindersAdapterTest, CreatedRemindersGetRunningIdsAndTheInboxByDefault) {
    FixtureRemindersAdapter adapter(folder.path());
    const ReminderSummary first = adapter.createReminder(
        ReminderDraft{"Buy milk", std::nullopt, "Semi-skimmed", utcInstant(2026, 3, 11, 18)});
    // The number in the id counts creations, not reminders: three are loaded already, yet the
    // first new one is 1. A draft without a list goes to Inbox, and a new reminder starts open
    // with priority 0.
    EXPECT_EQ(first, (ReminderSummary{"rem-created-1", "Inbox", "Buy milk", "Semi-skimmed",
                                      utcInstant(2026, 3, 11, 18), false, 0}));
    const ReminderSummary second = adapter.createReminder(ReminderDraft{"Call Ada", "Work"});
    EXPECT_EQ(second,
              (ReminderSummary{"rem-created-2", "Work", "Call Ada", std::nullopt, std::nullopt, false, 0}));
    const auto all = adapter.reminders();
    ASSERT_EQ(all.size(), 5u);
    // Created reminders follow the three loaded ones in order of creation, at indexes 3 and 4.
    EXPECT_EQ(all[3], first);
    EXPECT_EQ(all[4], second);
}

TEST_F(FixtureRemindersAdapterTest, ItsListsAreTheInboxAndTheListsOfItsReminders) {
    FixtureRemindersAdapter adapter(folder.path());
    // Inbox is offered although no reminder in the file is in it, and Home appears once although
    // r1 and r3 share it.
    EXPECT_THAT(adapter.lists(), ::testing::UnorderedElementsAre("Home", "Work", "Inbox"));
    // A name canonically equivalent to a list's is that list, as stored.
    folder.write("reminders", "reminders.json", json::parse(R"([
        {"id": "r1", "list": "Caf\u00e9", "title": "Beans", "completed": false, "priority": 0}
    ])"));
    // A second adapter is built because the first was made over the earlier contents of the file.
    FixtureRemindersAdapter cafe(folder.path());
    // The draft spells the name as a plain e followed by a combining accent, while the file has
    // the single character U+00E9. The result must carry the file's spelling, or one list would
    // split into two that look alike.
    EXPECT_EQ(cafe.createReminder(ReminderDraft{"Milk", "Cafe\u0301"}).list, "Caf\u00e9");
    EXPECT_EQ(cafe.createReminder(ReminderDraft{"Tea", "Inbox"}).list, "Inbox");
    // Order counts here: Inbox comes first, and the reminder created under the other spelling has
    // added no third list.
    EXPECT_THAT(cafe.lists(), ::testing::ElementsAre("Inbox", "Caf\u00e9"));
}

TEST_F(FixtureRemindersAdapterTest, CreatingInAListItDoesNotHaveIsRefusedAndStoresNothing) {
    FixtureRemindersAdapter adapter(folder.path());
    const auto before = adapter.reminders();
    // A typing slip, a case difference, a trailing space and an empty name are each refused. An
    // empty name is not the same as no name, which would mean Inbox.
    for (const std::string list : {"Wrok", "home", "Home ", ""}) {
        try {
            adapter.createReminder(ReminderDraft{"Call Ada", list});
            ADD_FAILURE() << "created in " << list;
        } catch (const RemindersAccessError& error) {
            EXPECT_EQ(error, RemindersAccessError::noSuchList(list));
            EXPECT_EQ(std::string(error.what()), RemindersAccessError::noSuchList(list).what());
            EXPECT_EQ(error.detail(), list);
        }
    }
    EXPECT_EQ(adapter.reminders(), before);
    EXPECT_THAT(adapter.lists(), ::testing::UnorderedElementsAre("Home", "Work", "Inbox"));
    // The four refused drafts used up no number, so the first one that succeeds still gets 1.
    EXPECT_EQ(adapter.createReminder(ReminderDraft{"New"}).id, "rem-created-1");
}

TEST_F(FixtureRemindersAdapterTest, CompletingStoresTheChangeAndRepeats) {
    FixtureRemindersAdapter adapter(folder.path());
    ReminderSummary expected{"r3", "Home", "Book the dentist", std::nullopt, std::nullopt, true, 5};
    EXPECT_EQ(adapter.completeReminder("r3"), expected);
    // Completing a reminder twice gives the same answer instead of an error. The same holds below
    // for r2, which is already completed in the file.
    EXPECT_EQ(adapter.completeReminder("r3"), expected);
    EXPECT_EQ(adapter.reminders()[2], expected);
    EXPECT_TRUE(adapter.completeReminder("r2").completed);
}

TEST_F(FixtureRemindersAdapterTest, CompletingACreatedReminder) {
    FixtureRemindersAdapter adapter(folder.path());
    adapter.createReminder(ReminderDraft{"New"});
    EXPECT_TRUE(adapter.completeReminder("rem-created-1").completed);
}

TEST_F(FixtureRemindersAdapterTest, CompletingAnUnknownIdFailsAndChangesNothing) {
    FixtureRemindersAdapter adapter(folder.path());
    const auto before = adapter.reminders();
    // R1 differs from the stored r1 only in case, so ids are matched exactly.
    for (const std::string id : {"r9", "R1", ""}) {
        try {
            adapter.completeReminder(id);
            FAIL() << "completed " << id;
        } catch (const RemindersAccessError& error) {
            EXPECT_EQ(error, RemindersAccessError::noSuchReminder(id));
            EXPECT_EQ(std::string(error.what()),
                      "No reminder has the id \"" + id + "\". Ids come from reminders_list results.");
        }
    }
    EXPECT_EQ(adapter.reminders(), before);
}

TEST(FixtureRemindersAdapterLoadTest, AReminderWithoutPriorityIsUnreadable) {
    TemporaryFixtureFolder folder;
    const auto file =
        folder.write("reminders", "reminders.json",
                     json::parse(R"([{"id": "r1", "list": "Home", "title": "T", "completed": false}])"));
    // The failure has to come from the constructor: a bad file is reported when the adapter is
    // built, not at the first query.
    try {
        FixtureRemindersAdapter adapter(folder.path());
        FAIL() << "built over a bad file";
    } catch (const FixtureError& error) {
        // The error names the very file that was written, and its detail names the field, so that
        // a person can find the bad entry.
        EXPECT_EQ(error.path(), file.string());
        EXPECT_THAT(error.underlying(), ::testing::HasSubstr("\"priority\" is missing"));
    }
}

} // namespace
} // namespace quorvel
