// Every tool of the real headless application, over the real bridge, answered from the test fixtures.

#include "HeadlessTest.h"
#include "Support/ToolRefusals.h"

#include <gmock/gmock.h>

#include <chrono>
#include <string>
#include <vector>

namespace quorvel::headless {
namespace {

using quorvel::testing::emptyText;
using quorvel::testing::nullRequired;
using quorvel::testing::wrongKind;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using json = nlohmann::json;

/// The `key` of every element of `array`, "(none)" where an element has none.
std::vector<std::string> pluck(const json& array, const char* key = "id") {
    std::vector<std::string> values;
    for (const json& element : array) {
        // The presence check comes first because reading a missing key of a const json is
        // undefined. The placeholder keeps one entry per element, so positions still match the
        // array; the holiday event, which has no id, shows up this way.
        values.push_back(element.contains(key) ? element[key].get<std::string>() : "(none)");
    }
    return values;
}

// Each test gets an application and a bridge session of its own, so what one test creates is gone
// in the next and numbers such as "rem-created-1" start afresh. The helpers `answer` and `failure`
// cover the two outcomes of a call through that session.
class ToolAnswersTest : public HeadlessTest {
protected:
    // The application has to be up before a bridge connects to it. A fatal failure here makes
    // GoogleTest skip the test body, which would otherwise use a null `bridge`.
    void SetUp() override {
        application = serve();
        ASSERT_NE(application, nullptr);
        bridge = connect();
    }

    /// A call that must succeed; its parsed answer.
    json answer(const std::string& tool, json arguments = json::object()) {
        const ToolAnswer result = bridge->call(tool, std::move(arguments));
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value. After a failure the test therefore goes on with whatever `value` holds.
        EXPECT_FALSE(result.isError) << tool << ": " << result.text;
        return result.value;
    }

    /// A call that must fail; its text.
    std::string failure(const std::string& tool, json arguments) {
        const ToolAnswer result = bridge->call(tool, std::move(arguments));
        // An unexpected success is recorded together with the answer, and its text is still
        // returned, so the caller's comparison usually fails as well.
        EXPECT_TRUE(result.isError) << tool << " answered " << result.text;
        return result.text;
    }

    // Members are destroyed in reverse order, so the bridge session goes before the application it
    // talks to. Keep this order.
    std::unique_ptr<ApplicationProcess> application;
    std::unique_ptr<BridgeSession> bridge;
};

// The list is a protocol request and not a tool call, hence `request`. ElementsAre checks order
// and number together, so adding, removing or moving a tool has to be repeated here.
TEST_F(ToolAnswersTest, ListsTheTwentySevenToolsInCatalogueOrder) {
    const json listed = bridge->request("tools/list");
    EXPECT_THAT(pluck(listed["result"]["tools"], "name"),
                ElementsAre("calendar_today", "calendar_events", "calendar_create_event",
                            "calendar_update_event", "reminders_list", "reminders_create",
                            "reminders_complete", "contacts_search", "notes_list", "notes_read",
                            "notes_create", "mail_mailboxes", "mail_list", "mail_read", "mail_search",
                            "mail_unread", "mail_index", "messages_conversations", "messages_search",
                            "messages_read", "maps_search_places", "maps_directions", "weather_current",
                            "weather_forecast", "location_current", "shortcuts_list", "shortcuts_run"));
}

// The day is the Paris one, from 23:00Z on the 10th to 23:00Z on the 11th, and not the UTC day of
// the clock.
TEST_F(ToolAnswersTest, CalendarTodayIsTheFixedDayInTheLocalZoneEarliestFirst) {
    const json today = answer("calendar_today");
    EXPECT_EQ(today["date"], "2026-03-11");
    EXPECT_EQ(today["timezone"], "Europe/Paris");
    EXPECT_EQ(today["count"], 4);
    // The film ends exactly when the day starts and is left out; the night shift runs into tomorrow.
    EXPECT_THAT(pluck(today["events"]), ElementsAre("evt-early", "evt-standup", "evt-lunch", "evt-night"));
    // The file gives 06:00Z, and the answer writes the same instant in the local zone as
    // 07:00+01:00. The train comes first although the file lists it third.
    const json& train = today["events"][0];
    EXPECT_EQ(train["start"], "2026-03-11T07:00:00+01:00");
    EXPECT_EQ(train["end"], "2026-03-11T07:45:00+01:00");
    EXPECT_EQ(train["calendar"], "Travel");
    EXPECT_EQ(train["isAllDay"], false);
    // A field the event lacks is left out of the answer instead of being given as null.
    EXPECT_FALSE(train.contains("location"));
    const json& lunch = today["events"][2];
    EXPECT_EQ(lunch["title"], "Lunch with Ada");
    EXPECT_EQ(lunch["location"], "Quay Deli");
    EXPECT_EQ(lunch["notes"], "Bring the map");
}

// Checks that an event belongs to each local day it overlaps, and that a missing `to` means the
// single day given in `from`.
TEST_F(ToolAnswersTest, CalendarEventsCoverWholeLocalDays) {
    // The film runs from 21:00 to midnight on the 10th, so it belongs wholly to this day and not
    // to the next.
    const json oneDay = answer("calendar_events", {{"from", "2026-03-10"}});
    EXPECT_EQ(oneDay["from"], "2026-03-10");
    EXPECT_EQ(oneDay["to"], "2026-03-10");
    EXPECT_EQ(oneDay["count"], 1);
    EXPECT_THAT(pluck(oneDay["events"]), ElementsAre("evt-film"));

    // The night shift starts at 23:30 on the 11th, before the range, but ends at 01:00 on the 12th
    // and so overlaps it. Sorting by start puts it first.
    const json range = answer("calendar_events", {{"from", "2026-03-12"}, {"to", "2026-03-13"}});
    EXPECT_EQ(range["timezone"], "Europe/Paris");
    EXPECT_EQ(range["count"], 3);
    EXPECT_THAT(pluck(range["events"]), ElementsAre("evt-night", "evt-dentist", "(none)"));
    EXPECT_EQ(range["events"][2]["title"], "Holiday");
    EXPECT_EQ(range["events"][2]["isAllDay"], true);
}

// Follows a chain of changes through two sessions. Each step builds on the events the earlier ones
// left, so the steps cannot be reordered freely.
TEST_F(ToolAnswersTest, CalendarCreatesAndUpdatesInMemoryAcrossSessions) {
    const json first = answer(
        "calendar_create_event",
        {{"title", "Review"}, {"start", "2026-03-11T15:00:00+01:00"}, {"end", "2026-03-11T16:00:00+01:00"}});
    EXPECT_EQ(first["timezone"], "Europe/Paris");
    // Created events are numbered from 1, and one that names no calendar goes to "Personal".
    EXPECT_EQ(first["created"]["id"], "evt-created-1");
    EXPECT_EQ(first["created"]["calendar"], "Personal");
    EXPECT_EQ(first["created"]["start"], "2026-03-11T15:00:00+01:00");
    EXPECT_FALSE(first["created"].contains("location"));

    // A second assistant shares the adapters: its event gets the next number and both see both.
    auto other = connect();
    const ToolAnswer second = other->call("calendar_create_event", {{"title", "Retro"},
                                                                    {"calendar", "Work"},
                                                                    {"start", "2026-03-11T08:00:00Z"},
                                                                    {"end", "2026-03-11T08:30:00Z"},
                                                                    {"location", "Room 2"}});
    // ASSERT, because the lines below read the created event out of this answer.
    ASSERT_FALSE(second.isError) << second.text;
    EXPECT_EQ(second.value["created"]["id"], "evt-created-2");
    EXPECT_EQ(second.value["created"]["calendar"], "Work");
    EXPECT_EQ(second.value["created"]["location"], "Room 2");
    // 08:00Z is 09:00 in Paris, the very start of the stand-up, so the two tie and the stand-up is
    // expected first. The review, at 15:00, falls between lunch and the night shift.
    EXPECT_THAT(
        pluck(answer("calendar_today")["events"]),
        ElementsAre("evt-early", "evt-standup", "evt-created-2", "evt-lunch", "evt-created-1", "evt-night"));

    // Only the fields given are changed. The empty `notes` removes the notes, while title and
    // start, which are not given, stay as they were.
    const json moved =
        answer("calendar_update_event", {{"id", "evt-lunch"}, {"location", "Harbour Cafe"}, {"notes", ""}});
    EXPECT_EQ(moved["updated"]["id"], "evt-lunch");
    EXPECT_EQ(moved["updated"]["title"], "Lunch with Ada");
    EXPECT_EQ(moved["updated"]["location"], "Harbour Cafe");
    EXPECT_FALSE(moved["updated"].contains("notes"));
    EXPECT_EQ(moved["updated"]["start"], "2026-03-11T12:30:00+01:00");

    // 11:00Z is 12:00 in Paris, which moves the stand-up behind the 09:00 retro and just ahead of
    // lunch at 12:30.
    const json retimed =
        answer("calendar_update_event",
               {{"id", "evt-standup"}, {"start", "2026-03-11T11:00:00Z"}, {"end", "2026-03-11T11:15:00Z"}});
    EXPECT_EQ(retimed["updated"]["start"], "2026-03-11T12:00:00+01:00");
    EXPECT_EQ(retimed["updated"]["location"], "Room 4");
    // Asked through the second session, to show that an update made in the first reaches it as
    // well.
    EXPECT_THAT(
        pluck(other->call("calendar_today").value["events"]),
        ElementsAre("evt-early", "evt-created-2", "evt-standup", "evt-lunch", "evt-created-1", "evt-night"));

    EXPECT_EQ(
        failure("calendar_update_event", {{"id", "evt-nope"}, {"title", "x"}}),
        "There is no event with id \"evt-nope\". Use calendar_events or calendar_today to find the event and "
        "its id.");
}

// Completed reminders are left out unless asked for, so the plumber is missing and four of the
// five remain.
TEST_F(ToolAnswersTest, RemindersListSoonestDueFirstAndFiltersByList) {
    const json open = answer("reminders_list");
    EXPECT_EQ(open["includesCompleted"], false);
    // The list name is repeated in the answer only when the call gave one.
    EXPECT_FALSE(open.contains("list"));
    EXPECT_EQ(open["count"], 4);
    // Reminders with a due time come first, the soonest leading; those without one follow, apples
    // before bulbs, which is the reverse of the file.
    EXPECT_THAT(pluck(open["reminders"]), ElementsAre("rem-taxes", "rem-milk", "rem-apples", "rem-bulbs"));
    EXPECT_EQ(open["reminders"][0]["due"], "2026-03-11T17:00:00+01:00");
    EXPECT_EQ(open["reminders"][0]["notes"], "Forms are in the blue folder");
    EXPECT_EQ(open["reminders"][0]["priority"], 1);

    // Both filters together: the Home list has three reminders, and the completed one is now
    // included, at the end.
    const json home = answer("reminders_list", {{"list", "Home"}, {"include_completed", true}});
    EXPECT_EQ(home["list"], "Home");
    EXPECT_EQ(home["includesCompleted"], true);
    EXPECT_THAT(pluck(home["reminders"]), ElementsAre("rem-taxes", "rem-bulbs", "rem-plumber"));
    EXPECT_EQ(home["reminders"][2]["completed"], true);
}

TEST_F(ToolAnswersTest, RemindersCreateIntoInboxAndCompleteById) {
    // No list is given, so "Inbox" is used, a list that no reminder in the fixtures belongs to.
    // 12:00Z comes back as 13:00+01:00.
    const json created = answer("reminders_create", {{"title", "Stamps"}, {"due", "2026-03-11T12:00:00Z"}});
    EXPECT_EQ(created["created"]["id"], "rem-created-1");
    EXPECT_EQ(created["created"]["list"], "Inbox");
    EXPECT_EQ(created["created"]["due"], "2026-03-11T13:00:00+01:00");
    EXPECT_EQ(created["created"]["completed"], false);
    EXPECT_EQ(created["created"]["priority"], 0);

    // The second round completes a reminder that is already completed. It must give the same
    // answer and not a refusal, so that a repeated call does no harm.
    for (int time = 0; time < 2; ++time) {
        const json completed = answer("reminders_complete", {{"id", "rem-bulbs"}});
        EXPECT_EQ(completed["completed"]["id"], "rem-bulbs");
        EXPECT_EQ(completed["completed"]["completed"], true);
        EXPECT_EQ(completed["completed"]["title"], "Buy bulbs");
    }
    // The new reminder is due at 13:00, before the taxes at 17:00, so it leads. The bulbs are gone
    // because they were completed above.
    EXPECT_THAT(pluck(answer("reminders_list")["reminders"]),
                ElementsAre("rem-created-1", "rem-taxes", "rem-milk", "rem-apples"));
    EXPECT_EQ(failure("reminders_complete", {{"id", "rem-nope"}}),
              "No reminder has the id \"rem-nope\". Ids come from reminders_list results.");
}

TEST_F(ToolAnswersTest, ContactsSearchEveryDetailSortedByName) {
    // The query is matched without regard to case but repeated as typed. It finds Ada by her name
    // and Alan by his organization, and sorting by name puts Ada first.
    const json quill = answer("contacts_search", {{"query", "QUILL"}});
    EXPECT_EQ(quill["query"], "QUILL");
    EXPECT_EQ(quill["count"], 2);
    EXPECT_THAT(pluck(quill["contacts"]), ElementsAre("c-ada", "c-alan"));
    EXPECT_EQ(quill["contacts"][0]["organization"], "Northwind Labs");
    EXPECT_THAT(quill["contacts"][0]["emails"], ElementsAre("ada@northwind.example"));

    EXPECT_THAT(pluck(answer("contacts_search", {{"query", "7946"}})["contacts"]), ElementsAre("c-ada"));
    EXPECT_THAT(pluck(answer("contacts_search", {{"query", "renn@example"}})["contacts"]),
                ElementsAre("c-bo"));
    // No match is a successful answer with a count of zero; leaving the query out is a failure.
    EXPECT_EQ(answer("contacts_search", {{"query", "nobody"}})["count"], 0);
    EXPECT_EQ(failure("contacts_search", json::object()),
              "Missing required argument \"query\" (a non-empty string).");
}

TEST_F(ToolAnswersTest, NotesListReadAndCreate) {
    const json listed = answer("notes_list");
    EXPECT_EQ(listed["count"], 2);
    // The file lists the two notes the other way round, so this order comes from sorting by name.
    EXPECT_THAT(pluck(listed["notes"], "name"), ElementsAre("Ideas", "Packing list"));
    // The listing carries no bodies; `notes_read` gives them.
    EXPECT_FALSE(listed["notes"][0].contains("body"));

    const json read = answer("notes_read", {{"id", "note-b"}});
    EXPECT_EQ(read["note"]["name"], "Packing list");
    // The escapes in the fixture have become real line breaks, and the tags are still there as
    // plain text.
    EXPECT_EQ(read["note"]["body"], "Passport\nCharger\n<b>not markup</b>");

    // The folder "Notes" is one the store accepts, unlike the "Nope" refused in the next test.
    const json created =
        answer("notes_create", {{"name", "Zebra facts"}, {"body", "Stripes."}, {"folder", "Notes"}});
    EXPECT_EQ(created["created"]["id"], "note-created-1");
    EXPECT_EQ(created["created"]["name"], "Zebra facts");
    EXPECT_THAT(pluck(answer("notes_list")["notes"]), ElementsAre("note-a", "note-b", "note-created-1"));
    EXPECT_EQ(answer("notes_read", {{"id", "note-created-1"}})["note"]["body"], "Stripes.");
    EXPECT_EQ(failure("notes_read", {{"id", "note-nope"}}),
              "No note has the id \"note-nope\". Ids come from notes_list results.");
}

// A create call that names a calendar, list or folder the store lacks, gives a blank title or an argument of
// the wrong kind, is refused, and nothing is saved.
TEST_F(ToolAnswersTest, CreateCallsTheStoresCannotTakeSaveNothing) {
    // Reads all three stores through the tools themselves. The whole month and the completed
    // reminders are included, so that an entry saved by mistake would show in the comparison.
    const auto stored = [this] {
        return json{answer("calendar_events", {{"from", "2026-03-01"}, {"to", "2026-03-31"}}),
                    answer("reminders_list", {{"include_completed", true}}), answer("notes_list")};
    };
    const json before = stored();
    // Adds a valid start and end, so that the argument under test is the only thing wrong with the
    // call.
    const auto event = [](json arguments) {
        arguments["start"] = "2026-03-11T15:00:00Z";
        arguments["end"] = "2026-03-11T16:00:00Z";
        return arguments;
    };
    // One refused call: the tool, its arguments, and the full text of the refusal.
    struct Case {
        std::string tool;
        json arguments;
        std::string text;
    };
    const Case cases[] = {
        {"calendar_create_event", event({{"title", "Review"}, {"calendar", "Wrok"}}),
         "There is no calendar named \"Wrok\". The calendars are \"Personal\", \"Travel\" and \"Work\"."},
        {"calendar_update_event",
         {{"id", "evt-standup"}, {"calendar", "Wrok"}},
         "There is no calendar named \"Wrok\". The calendars are \"Personal\", \"Travel\" and \"Work\"."},
        {"reminders_create",
         {{"title", "Stamps"}, {"list", "Wrok"}},
         "There is no reminders list named \"Wrok\". Leave the list out to use the default, or use one of "
         "the lists that appears in reminders_list results."},
        {"notes_create",
         {{"name", "Zebra facts"}, {"body", "Stripes."}, {"folder", "Nope"}},
         "There is no Notes folder named \"Nope\". Leave the folder out to use the default folder."},
        {"calendar_create_event", event({{"title", "   "}}), emptyText("title")},
        {"reminders_create", {{"title", "   "}}, emptyText("title")},
        {"notes_create", {{"name", "   "}, {"body", "Stripes."}}, emptyText("name")},
        // An argument of the wrong kind is refused, not left out of what is saved.
        {"reminders_create", {{"title", "pay rent"}, {"list", 12}}, wrongKind("list", "a text", "12")},
        {"reminders_create",
         {{"title", "pay rent"}, {"due", {{"date", "2026-03-12"}}}},
         wrongKind("due", "a text", R"({"date":"2026-03-12"})")},
        {"notes_create",
         {{"name", "Plan"}, {"body", "Steps"}, {"folder", json::array({"Work"})}},
         wrongKind("folder", "a text", R"(["Work"])")},
        {"calendar_create_event", event({{"title", "Review"}, {"is_all_day", "yes"}}),
         wrongKind("is_all_day", "true or false", R"("yes")")},
    };
    // The text is compared whole, and the tool and its arguments are printed on a mismatch because
    // the cases share this one line.
    for (const Case& c : cases) {
        EXPECT_EQ(failure(c.tool, c.arguments), c.text) << c.tool << " " << c.arguments.dump();
    }
    // Compared once after all the cases, so it also shows that the refused update left the
    // stand-up alone.
    EXPECT_EQ(stored(), before);
    EXPECT_THAT(failure("reminders_list", {{"list", "Wrok"}}),
                HasSubstr("There is no reminders list named \"Wrok\""));
    // Refused calls used no number.
    EXPECT_EQ(answer("reminders_create", {{"title", "Stamps"}, {"list", "Home"}})["created"]["id"],
              "rem-created-1");
}

TEST_F(ToolAnswersTest, MailMailboxesListAndUnreadNewestFirst) {
    // Each account keeps its own INBOX.
    const json boxes = answer("mail_mailboxes");
    EXPECT_EQ(boxes["count"], 4);
    // Sorted by name, and the two INBOX entries by account, Home before Work. The checks below
    // index into this order.
    EXPECT_THAT(pluck(boxes["mailboxes"], "name"), ElementsAre("Archive", "INBOX", "INBOX", "Receipts"));
    EXPECT_EQ(boxes["mailboxes"][0]["account"], "Work");
    // The only message in the archive has been read.
    EXPECT_EQ(boxes["mailboxes"][0]["unread"], 0);
    EXPECT_EQ(boxes["mailboxes"][1]["account"], "Home");
    // Of the two messages in the Home INBOX, lunch has been read and the photos have not.
    EXPECT_EQ(boxes["mailboxes"][1]["messages"], 2);
    EXPECT_EQ(boxes["mailboxes"][1]["unread"], 1);
    EXPECT_EQ(boxes["mailboxes"][2]["account"], "Work");
    EXPECT_EQ(boxes["mailboxes"][2]["messages"], 1);
    // The order in Receipts names no account, so its mailbox has no account field either.
    EXPECT_FALSE(boxes["mailboxes"][3].contains("account"));

    // No account named: the first account's INBOX, as Mail's own first match, named as if it had been.
    const json inbox = answer("mail_list");
    EXPECT_EQ(inbox["mailbox"], "INBOX");
    EXPECT_EQ(inbox["account"], "Work");
    EXPECT_EQ(inbox["totalMessages"], 1);
    EXPECT_THAT(pluck(inbox["messages"]), ElementsAre("plan-1@northwind.example"));
    EXPECT_EQ(inbox["messages"][0]["account"], "Work");
    EXPECT_FALSE(inbox["messages"][0].contains("body"));
    // The whole answers are compared, so leaving the account out must be the same in every field
    // as naming "Work".
    EXPECT_EQ(inbox, answer("mail_list", {{"account", "Work"}}));

    const json home = answer("mail_list", {{"account", "Home"}});
    EXPECT_EQ(home["account"], "Home");
    EXPECT_EQ(home["totalMessages"], 2);
    EXPECT_EQ(home["truncated"], false);
    // Newest first: lunch is from the 11th and the photos from the 9th.
    EXPECT_THAT(pluck(home["messages"]), ElementsAre("lunch-2@example.org", "photos-3@example.org"));
    EXPECT_EQ(home["messages"][0]["account"], "Home");
    EXPECT_EQ(home["messages"][0]["date"], "2026-03-11T08:45:00+01:00");

    // `count` is what the answer holds and `totalMessages` what the mailbox holds, so a limit of 1
    // out of 2 gives a truncated answer.
    const json firstOne = answer("mail_list", {{"mailbox", "INBOX"}, {"account", "Home"}, {"limit", 1}});
    EXPECT_EQ(firstOne["count"], 1);
    EXPECT_EQ(firstOne["totalMessages"], 2);
    EXPECT_EQ(firstOne["truncated"], true);
    // A mailbox another account has, asked of one that lacks it; an account that does not exist.
    EXPECT_EQ(failure("mail_list", {{"mailbox", "Archive"}, {"account", "Home"}}),
              "The mail account \"Home\" has no mailbox named \"Archive\". Mailbox names come from "
              "mail_mailboxes.");
    EXPECT_EQ(failure("mail_list", {{"account", "Nope"}}),
              "There is no mail account named \"Nope\". Account names come from mail_mailboxes.");

    // Unlike `mail_list`, this covers all mailboxes when none is named. The three unread messages
    // date from the 10th, 9th and 8th of March, in that order.
    const json unread = answer("mail_unread");
    EXPECT_EQ(unread["totalUnread"], 3);
    EXPECT_THAT(pluck(unread["messages"]),
                ElementsAre("plan-1@northwind.example", "photos-3@example.org", "order-5@shop.example"));
    EXPECT_EQ(answer("mail_unread", {{"mailbox", "Receipts"}})["totalUnread"], 1);

    // Mailbox names are matched with regard to case, so "inbox" does not find "INBOX".
    EXPECT_EQ(failure("mail_list", {{"mailbox", "inbox"}}),
              "There is no mailbox named \"inbox\". Mailbox names come from mail_mailboxes.");
}

TEST_F(ToolAnswersTest, MailReadGivesTheWholeMessage) {
    const json read = answer("mail_read", {{"id", "lunch-2@example.org"}});
    const json& message = read["message"];
    EXPECT_EQ(message["mailbox"], "INBOX");
    EXPECT_EQ(message["account"], "Home");
    EXPECT_EQ(message["subject"], "Lunch?");
    EXPECT_EQ(message["body"], "Shall we try the new ramen place?");
    // The length counts the characters of the body: "Shall we try the new ramen place?" has 33.
    EXPECT_EQ(message["bodyLength"], 33);
    EXPECT_EQ(message["bodyTruncated"], false);
    EXPECT_THAT(message["to"], ElementsAre("me@home.example", "ada@northwind.example"));
    // The link wraps the id in angle brackets, written as %3C and %3E; the @ is left as it is.
    EXPECT_EQ(message["deeplink"], "message://%3Clunch-2@example.org%3E");

    EXPECT_EQ(failure("mail_read", {{"id", "nope@example.org"}}),
              "No message has the id \"nope@example.org\". Ids come from mail_list and mail_search results.");
    // A message that exists elsewhere is not quietly returned: the refusal says which mailbox it
    // is in.
    EXPECT_EQ(
        failure("mail_read", {{"id", "order-5@shop.example"}, {"mailbox", "INBOX"}}),
        "The mailbox \"INBOX\" has no message with the id \"order-5@shop.example\"; it is in the mailbox "
        "\"Receipts\".");
}

/// A named account narrows the search for a message to that account's mailboxes (and those of no account).
TEST_F(ToolAnswersTest, MailReadLooksInTheNamedAccount) {
    EXPECT_EQ(answer("mail_read", {{"id", "invoice-4@repairs.example"},
                                   {"mailbox", "Archive"},
                                   {"account", "Work"}})["message"]["subject"],
              "Old invoice");
    // With no mailbox given, the account's other mailboxes are searched too, not just its INBOX.
    EXPECT_EQ(
        answer("mail_read", {{"id", "invoice-4@repairs.example"}, {"account", "Work"}})["message"]["mailbox"],
        "Archive");
    // A mailbox the account lacks is reported as such, ahead of any word about the message.
    EXPECT_EQ(failure("mail_read",
                      {{"id", "invoice-4@repairs.example"}, {"mailbox", "Archive"}, {"account", "Home"}}),
              "The mail account \"Home\" has no mailbox named \"Archive\". Mailbox names come from "
              "mail_mailboxes.");
    EXPECT_EQ(failure("mail_read", {{"id", "invoice-4@repairs.example"}, {"account", "Home"}}),
              "The account \"Home\" has no message with the id \"invoice-4@repairs.example\"; it is in the "
              "mailbox \"Archive\" of the account \"Work\".");
    // The message belongs to no account, so naming "Home" does not hide it.
    EXPECT_EQ(
        answer("mail_read", {{"id", "order-5@shop.example"}, {"account", "Home"}})["message"]["mailbox"],
        "Receipts");
}

TEST_F(ToolAnswersTest, MailSearchesHeadersLiveAndBodiesThroughTheIndex) {
    // By default only subject and sender are searched. "Lighthouse photos" matches by its subject,
    // while two other messages have the word in their bodies and must not appear.
    const json headers = answer("mail_search", {{"query", "lighthouse"}});
    EXPECT_EQ(headers["scope"], "headers");
    EXPECT_EQ(headers["totalMatches"], 1);
    EXPECT_FALSE(headers.contains("coverage"));
    EXPECT_THAT(pluck(headers["messages"]), ElementsAre("photos-3@example.org"));
    EXPECT_FALSE(headers["messages"][0].contains("snippet"));

    // The body search finds those two, the newer first. The photos are missing because their body
    // does not contain the word, only their subject does.
    const json content = answer("mail_search", {{"query", "lighthouse"}, {"scope", "content"}});
    EXPECT_EQ(content["scope"], "content");
    EXPECT_EQ(content["totalMatches"], 2);
    EXPECT_EQ(content["count"], 2);
    EXPECT_THAT(pluck(content["messages"]),
                ElementsAre("plan-1@northwind.example", "invoice-4@repairs.example"));
    EXPECT_THAT(content["messages"][0]["snippet"].get<std::string>(), HasSubstr("lighthouse"));
    // ASSERT, because the lines below index into this object, and reading a missing key of a const
    // json is undefined.
    ASSERT_TRUE(content.contains("coverage"));
    // Both figures are 5, the number of messages in the fixture, so the index holds all of them.
    EXPECT_EQ(content["coverage"]["indexedMessages"], 5);
    EXPECT_EQ(content["coverage"]["totalMessages"], 5);
    // The age depends on how fast the test runs, so only its lower bound can be checked.
    EXPECT_GE(content["coverage"]["ageSeconds"].get<int>(), 0);

    const json archived =
        answer("mail_search", {{"query", "lighthouse"}, {"scope", "content"}, {"mailbox", "Archive"}});
    EXPECT_EQ(archived["mailbox"], "Archive");
    EXPECT_THAT(pluck(archived["messages"]), ElementsAre("invoice-4@repairs.example"));
    // A mailbox nobody has gives zero matches here, whereas `mail_list` refuses an unknown name.
    EXPECT_EQ(answer("mail_search",
                     {{"query", "kettle"}, {"scope", "content"}, {"mailbox", "Nowhere"}})["totalMatches"],
              0);

    // Asking for the index directly reports the same totals. The build time varies from run to
    // run, so it only has to be at least zero.
    const json indexed = answer("mail_index");
    EXPECT_EQ(indexed["indexedMessages"], 5);
    EXPECT_EQ(indexed["totalMessages"], 5);
    EXPECT_GE(indexed["buildSeconds"].get<double>(), 0.0);

    // A scope is taken without regard to case, as a travel mode is.
    const json capitalised = answer("mail_search", {{"query", "lighthouse"}, {"scope", "Content"}});
    EXPECT_EQ(capitalised["scope"], "content");
    EXPECT_EQ(capitalised["totalMatches"], 2);
    EXPECT_EQ(
        failure("mail_search", {{"query", "x"}, {"scope", "bodies"}}),
        "\"bodies\" is not a search scope; use \"headers\" (subject and sender) or \"content\" (message "
        "bodies).");
}

TEST_F(ToolAnswersTest, MessagesConversationsSearchAndRead) {
    const json conversations = answer("messages_conversations");
    EXPECT_EQ(conversations["totalConversations"], 3);
    EXPECT_EQ(conversations["truncated"], false);
    // Sorted by the latest message: Bo's is from the 11th and Ada's from the 10th. The group
    // without messages has nothing to sort by and comes last.
    EXPECT_THAT(pluck(conversations["conversations"]), ElementsAre("conv-bo", "conv-ada", "conv-quiet"));
    const json& ada = conversations["conversations"][1];
    EXPECT_EQ(ada["messageCount"], 3);
    // The latest of Ada's messages was sent at 18:05Z, which is 19:05 in Paris.
    EXPECT_EQ(ada["lastMessageAt"], "2026-03-10T19:05:00+01:00");
    EXPECT_EQ(ada["service"], "iMessage");
    const json& quiet = conversations["conversations"][2];
    EXPECT_EQ(quiet["messageCount"], 0);
    // With no messages there is no last time, so the field is left out.
    EXPECT_FALSE(quiet.contains("lastMessageAt"));

    // The total counts all three conversations even though the limit lets only one through.
    const json first = answer("messages_conversations", {{"limit", 1}});
    EXPECT_EQ(first["count"], 1);
    EXPECT_EQ(first["totalConversations"], 3);
    EXPECT_EQ(first["truncated"], true);

    // Matches in two conversations are merged, newest first: Bo's from the 11th, then Ada's from
    // the 10th. Each names its conversation, since the answer mixes them.
    const json found = answer("messages_search", {{"query", "LIGHTHOUSE"}});
    EXPECT_EQ(found["totalMatches"], 2);
    EXPECT_THAT(pluck(found["messages"]), ElementsAre("msg-4", "msg-1"));
    EXPECT_EQ(found["messages"][0]["conversationName"], "Bo Renn");

    const json read = answer("messages_read", {{"conversation", "conv-ada"}});
    EXPECT_EQ(read["conversation"]["id"], "conv-ada");
    EXPECT_EQ(read["totalMessages"], 3);
    // One message in this conversation has no text; it is still listed, and this number accounts
    // for it.
    EXPECT_EQ(read["unreadableCount"], 1);
    // msg-2 and msg-3 were sent in the same minute. The file lists msg-2 later, and it is expected
    // first in this newest-first order.
    EXPECT_THAT(pluck(read["messages"]), ElementsAre("msg-2", "msg-3", "msg-1"));
    // The fixture gives this message another sender, which is replaced by "me" because `fromMe` is
    // true.
    EXPECT_EQ(read["messages"][0]["sender"], "me");
    EXPECT_EQ(read["messages"][0]["fromMe"], true);
    EXPECT_FALSE(read["messages"][1].contains("text"));
    EXPECT_EQ(answer("messages_read", {{"conversation", "conv-ada"}, {"limit", 1}})["truncated"], true);

    EXPECT_EQ(failure("messages_read", {{"conversation", "conv-nope"}}),
              "No conversation has the id \"conv-nope\". Ids come from messages_conversations.");
}

TEST_F(ToolAnswersTest, MapsFindPlacesNearAnAnchorAndRoutes) {
    // The cafe has "coffee" among its keywords, not in its name. The anchor is found whatever its
    // case and is repeated as the call wrote it.
    const json coffee = answer("maps_search_places", {{"query", "Coffee"}, {"near", "OLD HARBOUR"}});
    EXPECT_EQ(coffee["near"], "OLD HARBOUR");
    EXPECT_EQ(coffee["count"], 1);
    const json& cafe = coffee["places"][0];
    EXPECT_EQ(cafe["name"], "Harbour Cafe");
    EXPECT_EQ(cafe["latitude"], 50.1);
    EXPECT_EQ(cafe["longitude"], -1.25);
    EXPECT_EQ(cafe["url"], "https://harbour.example/cafe");
    // Keywords serve the search and are not passed on in the answer.
    EXPECT_FALSE(cafe.contains("keywords"));

    // The anchor itself is among the results, although its own `near` list is empty.
    EXPECT_THAT(pluck(answer("maps_search_places", {{"query", "harbour"}, {"near", "old harbour"}})["places"],
                      "name"),
                ElementsAre("Harbour Cafe", "Old Harbour"));
    // A known anchor with nothing matching nearby gives zero places; an anchor that Maps does not
    // know is refused in the next check.
    EXPECT_EQ(answer("maps_search_places", {{"query", "pizza"}, {"near", "old harbour"}})["count"], 0);
    EXPECT_EQ(
        failure("maps_search_places", {{"query", "coffee"}, {"near", "Nowhere Town"}}),
        "Maps could not find anywhere called \"Nowhere Town\". Try a place it knows, e.g. \"Harbour Cafe\".");

    const json walk =
        answer("maps_directions", {{"from", "old harbour"}, {"to", "TIDE BOOKS"}, {"mode", "walking"}});
    // The top level repeats the call's own wording, while the route below gives the names as the
    // file writes them.
    EXPECT_EQ(walk["from"], "old harbour");
    EXPECT_EQ(walk["mode"], "walking");
    EXPECT_EQ(walk["stepCount"], 2);
    EXPECT_EQ(walk["route"]["distanceMeters"], 400);
    EXPECT_EQ(walk["route"]["expectedTravelSeconds"], 300);
    EXPECT_EQ(walk["route"]["origin"]["name"], "Old Harbour");
    EXPECT_EQ(walk["route"]["destination"]["address"], "7 Quay Street");
    EXPECT_EQ(walk["route"]["steps"][1]["instruction"], "Tide Books is on the left");

    // A place found by its address in one tool is found by it in the other.
    EXPECT_THAT(pluck(answer("maps_search_places", {{"query", "books"}, {"near", "7 quay street"}})["places"],
                      "name"),
                ElementsAre("Tide Books"));
    const json byAddress =
        answer("maps_directions", {{"from", "old harbour"}, {"to", "7 QUAY STREET"}, {"mode", "walking"}});
    // The address is repeated as asked, but it leads to Tide Books and so to the same 400 metre
    // route as above.
    EXPECT_EQ(byAddress["to"], "7 QUAY STREET");
    EXPECT_EQ(byAddress["route"]["destination"]["name"], "Tide Books");
    EXPECT_EQ(byAddress["route"]["distanceMeters"], 400);

    // No mode is given, so driving is assumed. The refusal names the mode that does have a route,
    // so that the next call can succeed.
    EXPECT_EQ(
        failure("maps_directions", {{"from", "old harbour"}, {"to", "TIDE BOOKS"}}),
        "Maps has no driving route from \"old harbour\" to \"TIDE BOOKS\"; it has a walking route: ask with "
        "\"mode\": \"walking\".");
    EXPECT_EQ(
        failure("maps_directions", {{"from", "old harbour"}, {"to", "Atlantis"}, {"mode", "walking"}}),
        "Maps could not find anywhere called \"Atlantis\". Try a place it knows, e.g. \"Harbour Cafe\".");
}

TEST_F(ToolAnswersTest, ArgumentsOfTheWrongKindAreRefusedAndOnesOutOfRangeAreToldInTheAnswer) {
    // The part that refusals of a wrongly typed `limit` share; each check adds the value it was
    // given.
    const std::string takesLimit = "\"limit\" takes a whole number from 1 to 100; it was given ";
    EXPECT_EQ(failure("mail_search", {{"query", "example"}, {"limit", "ten"}}), takesLimit + "\"ten\".");
    EXPECT_EQ(failure("mail_search", {{"query", "example"}, {"limit", 2.7}}), takesLimit + "2.7.");
    // A whole number out of range is not refused: the nearest bound is used and a note in the
    // answer says so. The fixture has only five messages, so a limit of 100 cuts nothing off.
    const json all = answer("mail_search", {{"query", "example"}, {"limit", 1000}});
    EXPECT_EQ(all["argumentNote"], "\"limit\" was 1000, above its maximum of 100, so 100 was used.");
    EXPECT_EQ(all["count"], all["totalMatches"]);

    const json ten = answer("weather_forecast", {{"place", "Lisbon"}, {"days", 99}});
    // The requested number is the one used after the correction, not the 99 of the call.
    EXPECT_EQ(ten["requestedDays"], 10);
    EXPECT_EQ(ten["argumentNote"], "\"days\" was 99, above its maximum of 10, so 10 was used.");
    const json one = answer("weather_forecast", {{"place", "Lisbon"}, {"days", 0}});
    EXPECT_EQ(one["requestedDays"], 1);
    EXPECT_EQ(one["count"], 1);
    EXPECT_EQ(one["argumentNote"], "\"days\" was 0, below its minimum of 1, so 1 was used.");
    // Below zero too: one rule for a whole number past either bound.
    const json negative = answer("weather_forecast", {{"place", "Lisbon"}, {"days", -3}});
    EXPECT_EQ(negative["requestedDays"], 1);
    EXPECT_EQ(negative["argumentNote"], "\"days\" was -3, below its minimum of 1, so 1 was used.");
    const json first = answer("mail_search", {{"query", "example"}, {"limit", -1}});
    EXPECT_EQ(first["count"], 1);
    EXPECT_EQ(first["argumentNote"], "\"limit\" was -1, below its minimum of 1, so 1 was used.");
    // An empty choice is taken as left out, as any optional text is: the default mode, which has no route
    // here, is the one asked for.
    EXPECT_EQ(failure("maps_directions", {{"from", "old harbour"}, {"to", "Tide Books"}, {"mode", ""}}),
              "Maps has no driving route from \"old harbour\" to \"Tide Books\"; it has a walking route: ask "
              "with \"mode\": \"walking\".");
    // An empty mode counts as left out, but a number is of the wrong kind and is refused.
    EXPECT_EQ(failure("maps_directions", {{"from", "old harbour"}, {"to", "Tide Books"}, {"mode", 2}}),
              "\"mode\" takes \"driving\" or \"walking\"; it was given 2.");
    EXPECT_EQ(answer("maps_directions",
                     {{"from", "old harbour"}, {"to", "Tide Books"}, {"mode", "WALKING"}})["mode"],
              "walking");

    // Values of the wrong kind, required texts that are empty and a reversed range, each named with what is
    // wrong.
    struct Case {
        std::string tool;
        json arguments;
        std::string text;
    };
    // `wrongKind` is given the value as JSON text, so the string "true" keeps its quotes and can
    // be told from a real true in the refusal.
    const Case cases[] = {
        {"calendar_events",
         {{"from", "2026-03-11"}, {"to", 20260320}},
         wrongKind("to", "a text", "20260320")},
        {"reminders_list",
         {{"include_completed", "true"}},
         wrongKind("include_completed", "true or false", R"("true")")},
        {"mail_search", {{"query", 5}}, wrongKind("query", "a text", "5")},
        {"mail_search",
         {{"query", json::array({"invoice"})}},
         wrongKind("query", "a text", R"(["invoice"])")},
        {"contacts_search", {{"query", ""}}, emptyText("query")},
        {"calendar_events",
         {{"from", "2026-03-14"}, {"to", "2026-03-12"}},
         "The range is reversed: from 2026-03-14 is after to 2026-03-12."},
    };
    // The arguments are printed as well, because several cases use the same tool.
    for (const Case& c : cases) {
        EXPECT_EQ(failure(c.tool, c.arguments), c.text) << c.tool << " " << c.arguments.dump();
    }

    // An argument the tool does not declare is noted, and the call runs without it.
    const json misspelled = answer("mail_search", {{"query", "example"}, {"limt", 1}});
    // `value` with a default gives an empty text when the note is missing, which then fails the
    // comparison like any other wrong note.
    EXPECT_EQ(misspelled.value("argumentNote", ""),
              R"("limt" is not an argument of this tool, so it was not used; it takes "query", "limit", )"
              R"("mailbox" and "scope".)");
    // Had the misspelled limit of 1 been applied, the count would be 1. It equals the total
    // instead, and the next check makes sure that total is more than one.
    EXPECT_EQ(misspelled["count"], misspelled["totalMatches"]);
    EXPECT_GT(misspelled["count"], 1);
}

// An optional argument given as an empty text, or as null, is taken as left out: the tool's default is used,
// and the answer's note says so. An empty text that means something (a location removed) is taken as it is.
TEST_F(ToolAnswersTest, AnEmptyOrNullOptionalArgumentIsTakenAsLeftOutAndTheAnswerSaysSo) {
    // Builds the expected note. Where two arguments are left out, the cases below join two of
    // these with a space.
    const auto leftOut = [](const std::string& key, const std::string& given) {
        return "\"" + key + "\" was " + given + ", so it was taken as left out.";
    };
    struct Case {
        std::string tool;
        json arguments;
        std::string note;
        // Where the default shows in the answer, and what it is.
        json::json_pointer where;
        json value;
    };
    // The cases share one application, so what they create adds up; each one therefore looks only
    // at its own answer. The note's folder does not show in the answer, so its name is checked
    // instead.
    const Case cases[] = {
        {"reminders_create",
         {{"title", "Stamps"}, {"list", ""}},
         leftOut("list", "empty"),
         "/created/list"_json_pointer,
         "Inbox"},
        {"calendar_create_event",
         {{"title", "Review"},
          {"start", "2026-03-11T15:00:00+01:00"},
          {"end", "2026-03-11T16:00:00+01:00"},
          {"calendar", ""}},
         leftOut("calendar", "empty"),
         "/created/calendar"_json_pointer,
         "Personal"},
        {"notes_create",
         {{"name", "Zebra facts"}, {"body", "Stripes."}, {"folder", ""}},
         leftOut("folder", "empty"),
         "/created/name"_json_pointer,
         "Zebra facts"},
        {"mail_list", {{"account", ""}}, leftOut("account", "empty"), "/account"_json_pointer, "Work"},
        {"mail_list", {{"limit", nullptr}}, leftOut("limit", "null"), "/account"_json_pointer, "Work"},
        {"reminders_list",
         {{"list", nullptr}, {"include_completed", nullptr}},
         leftOut("list", "null") + " " + leftOut("include_completed", "null"),
         "/includesCompleted"_json_pointer,
         false},
        {"calendar_update_event",
         {{"id", "evt-standup"}, {"title", ""}, {"notes", nullptr}},
         leftOut("title", "empty") + " " + leftOut("notes", "null"),
         "/updated/location"_json_pointer,
         "Room 4"},
    };
    for (const Case& c : cases) {
        // The trace also labels failures raised inside `answer`, which would otherwise not say
        // which arguments were used.
        SCOPED_TRACE(c.tool + " " + c.arguments.dump());
        const json answered = answer(c.tool, c.arguments);
        EXPECT_EQ(answered.value("argumentNote", ""), c.note);
        // The pointer reaches into nested objects, and a missing place gives null, which matches
        // none of the expected values.
        EXPECT_EQ(answered.value(c.where, json()), c.value);
    }
    // An empty location removes it: no note.
    const json cleared = answer("calendar_update_event", {{"id", "evt-standup"}, {"location", ""}});
    EXPECT_FALSE(cleared.contains("argumentNote")) << cleared.dump();
    EXPECT_FALSE(cleared["updated"].contains("location"));
    // A required argument given as null is refused as null.
    EXPECT_EQ(failure("reminders_create", {{"title", nullptr}}), nullRequired("title", "a non-empty string"));
}

// A refusal quoting a text that holds U+0000 is whole, past that character.
TEST_F(ToolAnswersTest, ARefusalQuotingATextThatHoldsANulIsWhole) {
    // The length is given because a string built from the literal alone would stop at the NUL.
    // Four letters, the NUL and the x make 6.
    const std::string work("Work\0x", 6);
    EXPECT_EQ(
        failure("reminders_list", {{"list", work}}),
        "There is no reminders list named \"" + work +
            "\". The lists are \"Groceries\", \"Home\" and \"Inbox\"; leave the list out to list them all.");
    EXPECT_EQ(failure("reminders_create", {{"title", "Stamps"}, {"list", work}}),
              "There is no reminders list named \"" + work +
                  "\". Leave the list out to use the default, or use one of the lists that appears in "
                  "reminders_list results.");
    // Without its final NUL this would be the valid mode "walking" in another case. The refusal
    // shows that the character is neither trimmed nor ignored.
    const std::string walking("Walking\0", 8);
    EXPECT_EQ(failure("maps_directions", {{"from", "old harbour"}, {"to", "Tide Books"}, {"mode", walking}}),
              "\"" + walking + "\" is not a travel mode; use \"driving\" or \"walking\".");
    // The same holds for the name of the tool: "notes", the NUL and "list" make 10 characters, and
    // the nearest real tool is still suggested.
    const std::string tool("notes\0list", 10);
    EXPECT_EQ(failure(tool, json::object()), "Unknown tool: " + tool + ". The nearest is notes_list.");
    const json unknownMethod = bridge->request(std::string("tools\0list", 10));
    // The expected message is built with its length as well: 18 characters of prefix and the 10 of
    // the method make 28.
    EXPECT_EQ(unknownMethod["error"]["message"], std::string("Method not found: tools\0list", 28))
        << unknownMethod.dump();
}

// A number past the range of a double is read, and the call is refused under its own id.
TEST_F(ToolAnswersTest, ANumberBeyondTheRangeOfADoubleIsRefusedUnderTheCallsOwnID) {
    const std::string words = "a number beyond the range of a double";
    // Two exponents in either letter case, a negative one, and a plain run of 400 nines, which is
    // too large for a double without having any exponent.
    for (const std::string& number :
         {std::string("1e309"), std::string("1E400"), std::string("-1e309"), std::string(400, '9')}) {
        SCOPED_TRACE(number);
        // The arguments are sent as written text, because a json value could not carry such a
        // number: it would become an infinity, which is written out as null.
        const ToolAnswer limit =
            bridge->callWritten("mail_search", R"({"query":"invoice","limit":)" + number + "}");
        EXPECT_TRUE(limit.isError);
        EXPECT_EQ(limit.text, wrongKind("limit", "a whole number from 1 to 100", words));
        // The same number given for a text is refused for its kind, with the same words in place
        // of the digits.
        const ToolAnswer query = bridge->callWritten("mail_search", R"({"query":)" + number + "}");
        EXPECT_TRUE(query.isError);
        EXPECT_EQ(query.text, wrongKind("query", "a text", words));
    }
    // Elsewhere in the message, the error that message earns.
    for (const auto& [method, params] : std::vector<std::pair<std::string, std::string>>{
             {"tools/list", R"({"cursor":1e309})"},
             {"tools/call", R"({"name":"notes_list","arguments":{},"_meta":{"progressToken":-1E400}})"}}) {
        // These are protocol errors and not tool answers, so they are read from `error`; -32602 is
        // the JSON-RPC code for invalid params.
        const json refused = bridge->requestWritten(method, params);
        EXPECT_EQ(refused["error"]["code"], -32602) << refused.dump();
        EXPECT_EQ(refused["error"]["message"], "Invalid params: " + words) << refused.dump();
    }
    // An ordinary call still works in the same session after all the refusals.
    EXPECT_EQ(answer("notes_list")["count"], 2);
}

// A JavaScript string cut inside an emoji is sent as "\ud83d": the call is refused under its own id, naming
// the argument and the half, so that the assistant pairs the answer at once instead of waiting for one.
TEST_F(ToolAnswersTest, HalfOfASurrogatePairIsRefusedUnderTheCallsOwnID) {
    // Builds the expected refusal from the argument's name and the half as it was written. The raw
    // strings passed in keep the backslash, so the text holds the escape and not a character.
    const auto halfRefusal = [](const std::string& name, const std::string& half) {
        return "\"" + name + "\" holds half of a surrogate pair (" + half +
               ") without its other half: a text holds whole characters only, so send both halves of the "
               "pair, or leave the character out.";
    };
    // The waiting time is only recorded with the test's results; no limit is checked, so a slow
    // machine does not fail the test.
    const auto started = std::chrono::steady_clock::now();
    const ToolAnswer query = bridge->callWritten("mail_search", R"({"query":"\ud83d"})");
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(query.isError);
    EXPECT_EQ(query.text, halfRefusal("query", R"(\ud83d)"));
    RecordProperty("surrogateAnswerMilliseconds",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    const ToolAnswer name = bridge->callWritten("notes_create", R"({"name":"Trip \ud83d","body":"x"})");
    EXPECT_TRUE(name.isError);
    EXPECT_EQ(name.text, halfRefusal("name", R"(\ud83d)"));
    // The body holds two halves, neither with its partner. The refusal names the first one in the
    // text, here a low half that no high half precedes.
    const ToolAnswer low =
        bridge->callWritten("notes_create", R"({"name":"Trip","body":"\ude00 and \ud83d"})");
    EXPECT_EQ(low.text, halfRefusal("body", R"(\ude00)"));

    // Outside the arguments, the error its place earns, under the id.
    const json tool = bridge->requestWritten("tools/call", R"({"name":"notes_list\ud83d"})");
    // The error is read through pointers with defaults, so an answer without one fails the
    // comparison instead of throwing.
    EXPECT_EQ(tool.value("/error/code"_json_pointer, 0), -32602) << tool.dump();
    EXPECT_EQ(tool.value("/error/message"_json_pointer, ""),
              R"(Invalid params: "name" holds half of a surrogate pair (\ud83d) without its other half)");
    // Only an id that holds one is no id: that line is answered under a null id, which the bridge passes on.
    bridge->process().write(R"({"jsonrpc":"2.0","id":"\ud83d","method":"ping"})"
                            "\n");
    EXPECT_TRUE(bridge->process().waitForOutput(R"(\"id\" holds half of a surrogate pair (\\ud83d))"))
        << bridge->process().output();
    // Neither the refused calls nor the line without a usable id has ended the session.
    EXPECT_EQ(answer("notes_list")["count"], 2);
    // The bridge's error stream must not say that it held back a line, since each answer above is
    // meant to reach the client.
    EXPECT_EQ(bridge->process().error().find("not passed on"), std::string::npos)
        << bridge->process().error();
}

TEST_F(ToolAnswersTest, WeatherByNameOrAliasUnderTheFilesName) {
    const json current = answer("weather_current", {{"place", "Lisboa"}});
    // The answer keeps the two names apart: the place as it was asked for and the name in the
    // file, here reached through its alias.
    EXPECT_EQ(current["requestedPlace"], "Lisboa");
    EXPECT_EQ(current["place"], "Lisbon");
    EXPECT_EQ(current["timezone"], "Europe/Paris");
    // The file's 09:00Z is written in the local zone, one hour ahead.
    EXPECT_EQ(current["conditions"]["asOf"], "2026-03-11T10:00:00+01:00");
    EXPECT_EQ(current["conditions"]["temperatureCelsius"], 16.5);
    EXPECT_EQ(current["conditions"]["feelsLikeCelsius"], 15);
    EXPECT_EQ(current["conditions"]["humidityPercent"], 72);
    EXPECT_EQ(current["conditions"]["windSpeedKph"], 18.4);
    // Current conditions come without the forecast, although the file keeps both under the same
    // place.
    EXPECT_FALSE(current.contains("days"));

    const json two = answer("weather_forecast", {{"place", "LISBON"}, {"days", 2}});
    EXPECT_EQ(two["requestedDays"], 2);
    EXPECT_EQ(two["count"], 2);
    // The days are taken from the start of the file's list, so two days are the 11th and the 12th.
    EXPECT_THAT(pluck(two["days"], "date"), ElementsAre("2026-03-11", "2026-03-12"));
    EXPECT_EQ(two["days"][1]["precipitationChancePercent"], 60);

    // The file holds only three days. The request for seven is within bounds and is reported
    // unchanged, and the count says how many there really are.
    const json more = answer("weather_forecast", {{"place", "lisbon"}, {"days", 7}});
    EXPECT_EQ(more["requestedDays"], 7);
    EXPECT_EQ(more["count"], 3);

    EXPECT_EQ(
        failure("weather_current", {{"place", "Atlantis"}}),
        "There is no weather for a place called \"Atlantis\". Try a fuller name, e.g. \"Clapham, London\".");
}

TEST_F(ToolAnswersTest, LocationIsTheFilesFix) {
    const json where = answer("location_current");
    EXPECT_EQ(where["timezone"], "Europe/Paris");
    EXPECT_EQ(where["fix"]["latitude"], 38.7223);
    EXPECT_EQ(where["fix"]["longitude"], -9.1393);
    EXPECT_EQ(where["fix"]["accuracyMeters"], 35);
    EXPECT_EQ(where["fix"]["place"], "Lisbon");
    // The time of the fix itself, 09:25Z in local time, and not the clock's 09:30Z.
    EXPECT_EQ(where["fix"]["timestamp"], "2026-03-11T10:25:00+01:00");
}

TEST_F(ToolAnswersTest, ShortcutsListByNameAndRunAtTheFixedClock) {
    const json listed = answer("shortcuts_list");
    EXPECT_EQ(listed["count"], 3);
    // Sorted by name, the reverse of the file's order.
    EXPECT_THAT(pluck(listed["shortcuts"], "name"), ElementsAre("Add Water", "Echo", "Morning Brief"));

    const json echoed = answer("shortcuts_run", {{"name", "Echo"}, {"input", "abc"}});
    EXPECT_EQ(echoed["name"], "Echo");
    // The time comes from the fixed clock, 09:30Z, so it can be compared exactly.
    EXPECT_EQ(echoed["ranAt"], "2026-03-11T10:30:00+01:00");
    EXPECT_EQ(echoed["producedOutput"], true);
    // This shortcut has no output of its own, so the echo is all there is: "input: " and "abc"
    // make the 10 characters checked below.
    EXPECT_EQ(echoed["output"], "input: abc");
    EXPECT_EQ(echoed["outputCharacters"], 10);
    EXPECT_EQ(echoed["outputTruncated"], false);

    // The shortcut's own output comes first and the echoed input follows on a new line; the next
    // one does not echo, so its input leaves no trace.
    EXPECT_EQ(answer("shortcuts_run", {{"name", "Morning Brief"}, {"input", "hi"}})["output"],
              "Sunny\nThree meetings\ninput: hi");
    EXPECT_EQ(answer("shortcuts_run", {{"name", "Add Water"}, {"input", "hi"}})["output"], "Logged 250 ml");
    // With no input there is nothing to echo. The run still succeeds and carries its time, but the
    // output field is left out instead of being empty.
    const json silent = answer("shortcuts_run", {{"name", "Echo"}});
    EXPECT_EQ(silent["producedOutput"], false);
    EXPECT_FALSE(silent.contains("output"));
    EXPECT_EQ(silent["ranAt"], "2026-03-11T10:30:00+01:00");

    // Names must match in case too, because a shortcut is run and not merely looked up. A name
    // that differs only in case is suggested, not used.
    EXPECT_EQ(failure("shortcuts_run", {{"name", "echo"}}),
              "There is no shortcut named exactly \"echo\". Names come from shortcuts_list and must match "
              "character "
              "for character. Did you mean \"Echo\"?");
    // Nothing resembles this name, so the refusal ends without a suggestion.
    EXPECT_EQ(
        failure("shortcuts_run", {{"name", "Zzz"}}),
        "There is no shortcut named exactly \"Zzz\". Names come from shortcuts_list and must match character "
        "for character.");
}

} // namespace
} // namespace quorvel::headless
