/*
 * Runs the real RemindersService over an in-memory adapter and checks the JSON text it answers
 * with. A test fills the adapter's reminders and list titles, calls the service, then parses the
 * answer to look at order, filters, counts and due dates. The fixture pins the time zone, because
 * due dates are written with the local offset. Service and test share one adapter object, so a
 * change to its fields between two calls shows in the next answer.
 */
#include "QuorvelApp/Reminders/RemindersService.h"
#include "QuorvelCore/Calendar/ScopedTimeZone.h"
#include "QuorvelCore/Reminders/RemindersAccessError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace quorvel {
namespace {

using nlohmann::json;
using std::chrono::hours;
using testing::ScopedTimeZone;

class FakeRemindersAdapter final : public RemindersAdapter {
public:
    std::vector<ReminderSummary> stored;
    /// The store's lists, which may hold no reminder.
    std::vector<std::string> listTitles;
    // Must be set before a create or complete call: an empty std::function throws
    // std::bad_function_call when it is called.
    std::function<ReminderSummary()> answer;
    std::vector<ReminderDraft> drafts;
    std::vector<std::string> completed;

    std::vector<ReminderSummary> reminders() override { return stored; }
    std::vector<std::string> lists() override { return listTitles; }
    ReminderSummary createReminder(const ReminderDraft& draft) override {
        drafts.push_back(draft);
        return answer();
    }
    ReminderSummary completeReminder(const std::string& id) override {
        // The id is recorded before the answer is made, so it is kept even when answer throws.
        completed.push_back(id);
        return answer();
    }
};

ReminderSummary reminder(std::string id, std::string list, std::string title,
                         std::optional<Instant> due = std::nullopt, bool completed = false) {
    return ReminderSummary{std::move(id), std::move(list), std::move(title), std::nullopt, due, completed, 0};
}

// Reads with at(), so an answer without "reminders" or "id" throws and fails the test instead of
// passing for an empty list.
std::vector<std::string> reminderIds(const json& answer) {
    std::vector<std::string> result;
    for (const auto& item : answer.at("reminders")) {
        result.push_back(item.at("id"));
    }
    return result;
}

class RemindersServiceTest : public ::testing::Test {
protected:
    // Declared first, so the zone is set before the service is built and put back after the
    // service is gone.
    ScopedTimeZone zone{"Europe/Berlin"};
    std::shared_ptr<FakeRemindersAdapter> adapter = std::make_shared<FakeRemindersAdapter>();
    RemindersService service{adapter};
};

TEST_F(RemindersServiceTest, DatedFirstByDueThenTitleThenUndatedByTitle) {
    Instant nine = utcInstant(2026, 3, 14, 9);
    // Stored out of order on purpose. The expected order puts 2020 first, then alpha and beta at
    // 09:00 UTC, then zebra at 10:00, and only then the undated ones.
    adapter->stored = {
        reminder("undated-b", "Home", "b"),
        reminder("undated-A", "Home", "A"),
        reminder("later", "Home", "zebra", nine + hours{1}),
        reminder("same-due-b", "Home", "beta", nine),
        reminder("overdue", "Home", "old", utcInstant(2020, 1, 1)),
        reminder("same-due-a", "Home", "alpha", nine),
        reminder("undated-Z", "Home", "Zed"),
        reminder("twin-1", "Home", "twin"),
        reminder("twin-2", "Home", "twin"),
    };
    json answer = json::parse(service.listJSON(std::nullopt, false));
    // Titles in scalar order: upper case before lower case, not locale order.
    EXPECT_EQ(reminderIds(answer),
              (std::vector<std::string>{"overdue", "same-due-a", "same-due-b", "later", "undated-A",
                                        "undated-Z", "undated-b", "twin-1", "twin-2"}));
    EXPECT_EQ(answer.at("count"), 9);
    EXPECT_FALSE(answer.contains("list"));
    EXPECT_EQ(answer.at("includesCompleted"), false);
}

TEST_F(RemindersServiceTest, EqualTitlesKeepTheAdapterOrder) {
    adapter->stored = {reminder("2", "L", "same"), reminder("1", "L", "same"), reminder("3", "L", "same")};
    EXPECT_EQ(reminderIds(json::parse(service.listJSON(std::nullopt, false))),
              (std::vector<std::string>{"2", "1", "3"}));
    // Canonically equivalent titles are equal too.
    adapter->stored = {reminder("x", "L", "Cafe\xCC\x81"), reminder("y", "L", "Caf\xC3\xA9")};
    // "x" spells its last letter as e plus the combining accent U+0301, "y" as the single
    // character U+00E9; the two count as one title, so the stored order stands.
    EXPECT_EQ(reminderIds(json::parse(service.listJSON(std::nullopt, false))),
              (std::vector<std::string>{"x", "y"}));
}

TEST_F(RemindersServiceTest, TheListFilterMatchesExactly) {
    adapter->stored = {reminder("a", "Groceries", "milk"), reminder("b", "groceries", "eggs"),
                       reminder("c", "Groceries ", "bread"), reminder("d", "Work", "report")};
    // The near misses differ from the filter by one capital letter or by one trailing space, and
    // neither may match.
    json answer = json::parse(service.listJSON(std::string("Groceries"), false));
    EXPECT_EQ(reminderIds(answer), std::vector<std::string>{"a"});
    EXPECT_EQ(answer.at("list"), "Groceries");

    // Exact does not mean byte for byte: the list name is stored decomposed and asked for
    // composed, and still matches.
    adapter->stored = {reminder("nfd", "Cafe\xCC\x81", "x")};
    EXPECT_EQ(json::parse(service.listJSON(std::string("Caf\xC3\xA9"), false)).at("count"), 1);
}

TEST_F(RemindersServiceTest, AListWithNothingToShowAnswersEmptyAndAnUnknownOneIsNamed) {
    adapter->stored = {reminder("a", "Groceries", "milk", std::nullopt, true),
                       reminder("b", "Work", "report")};
    // "Someday" has no reminder, so it can be known only through lists(), not from the stored
    // reminders.
    adapter->listTitles = {"Groceries", "Work", "Someday", "groceries"};
    // Its reminders all completed, or none at all: the list is known, the answer empty.
    for (const char* known : {"Groceries", "Someday"}) {
        json none = json::parse(service.listJSON(std::string(known), false));
        EXPECT_EQ(none.at("count"), 0) << known;
        EXPECT_EQ(none.at("list"), known);
        EXPECT_EQ(none.at("reminders"), json::array());
    }
    // Completed reminders are included here, so an empty result cannot be blamed on them. The
    // error offers the lists in scalar order, which puts "groceries" after "Work".
    for (const char* unknown : {"Nope", "GROCERIES", "Work "}) {
        try {
            service.listJSON(std::string(unknown), true);
            ADD_FAILURE() << unknown;
        } catch (const RemindersAccessError& error) {
            EXPECT_EQ(error, RemindersAccessError::noSuchList(unknown));
            EXPECT_EQ(std::string(error.what()),
                      "There is no reminders list named \"" + std::string(unknown) +
                          "\". The lists are \"Groceries\", \"Someday\", \"Work\" and \"groceries\"; leave "
                          "the list out to list them all.");
        }
    }
    // With no lists to offer, the sentence ends differently and gives no advice to leave the list
    // out.
    adapter->listTitles = {};
    adapter->stored = {};
    try {
        service.listJSON(std::string("Nope"), false);
        ADD_FAILURE() << "listed";
    } catch (const RemindersAccessError& error) {
        EXPECT_STREQ(error.what(),
                     "There is no reminders list named \"Nope\"; there are no reminders lists.");
    }
}

TEST_F(RemindersServiceTest, CompletedOnlyWhenAskedAndThenMixedIn) {
    Instant nine = utcInstant(2026, 3, 14, 9);
    // "done" is due at 09:00 and "open-late" at 11:00, so a completed reminder sorts by its due
    // date among the open ones.
    adapter->stored = {reminder("open-late", "L", "b", nine + hours{2}),
                       reminder("done", "L", "a", nine, true), reminder("open-undated", "L", "c")};
    EXPECT_EQ(reminderIds(json::parse(service.listJSON(std::nullopt, false))),
              (std::vector<std::string>{"open-late", "open-undated"}));
    json all = json::parse(service.listJSON(std::nullopt, true));
    EXPECT_EQ(reminderIds(all), (std::vector<std::string>{"done", "open-late", "open-undated"}));
    EXPECT_EQ(all.at("includesCompleted"), true);
}

TEST_F(RemindersServiceTest, EmptyStore) {
    // Compared as raw text, which also pins the key order, the two-space indent and the missing
    // final line break.
    EXPECT_EQ(service.listJSON(std::nullopt, false), R"({
  "count": 0,
  "includesCompleted": false,
  "reminders": []
})");
}

TEST_F(RemindersServiceTest, DueDatesAreWrittenInTheCurrentZone) {
    // 07:00 UTC in July is 09:00 in Berlin, where summer time makes the offset +02:00.
    adapter->stored = {reminder("r", "L", "t", utcInstant(2026, 7, 1, 7))};
    EXPECT_EQ(json::parse(service.listJSON(std::nullopt, false)).at("reminders").at(0).at("due"),
              "2026-07-01T09:00:00+02:00");
    // Replaces the fixture's zone after the service was built, so the zone has to be read at each
    // call: 07:00 UTC becomes 16:00 at +09:00.
    ScopedTimeZone tokyo("Asia/Tokyo");
    EXPECT_EQ(json::parse(service.listJSON(std::nullopt, false)).at("reminders").at(0).at("due"),
              "2026-07-01T16:00:00+09:00");
}

TEST_F(RemindersServiceTest, CreateAndCompleteWrapTheAdapterAnswer) {
    ReminderSummary saved{"rem-9", "Inbox", "Call Ann", "about Friday", utcInstant(2026, 3, 14, 8), false, 0};
    // Captures saved by reference, so setting saved.completed further down changes what the
    // adapter returns to completeJSON.
    adapter->answer = [&] { return saved; };
    ReminderDraft draft{"Call Ann", std::nullopt, "about Friday", utcInstant(2026, 3, 14, 8)};
    json created = json::parse(service.createJSON(draft));
    EXPECT_EQ(adapter->drafts, std::vector<ReminderDraft>{draft});
    EXPECT_EQ(created.size(), 1u);
    EXPECT_EQ(ReminderSummary::decode(created.at("created")), saved);
    // 08:00 UTC is 09:00 in Berlin, still at +01:00 because summer time has not begun by 14 March.
    EXPECT_EQ(created.at("created").at("due"), "2026-03-14T09:00:00+01:00");

    saved.completed = true;
    json completed = json::parse(service.completeJSON("rem-9"));
    EXPECT_EQ(adapter->completed, std::vector<std::string>{"rem-9"});
    EXPECT_EQ(completed.size(), 1u);
    EXPECT_EQ(ReminderSummary::decode(completed.at("completed")), saved);
}

TEST_F(RemindersServiceTest, AdapterErrorsPassThroughUnchanged) {
    // The return type has to be written out: a body that only throws would be deduced as void,
    // which does not convert to a function returning a ReminderSummary.
    adapter->answer = []() -> ReminderSummary { throw RemindersAccessError::noSuchReminder("x"); };
    try {
        service.completeJSON("x");
        FAIL() << "no error";
    } catch (const RemindersAccessError& error) {
        EXPECT_EQ(error, RemindersAccessError::noSuchReminder("x"));
    }
}

} // namespace
} // namespace quorvel
