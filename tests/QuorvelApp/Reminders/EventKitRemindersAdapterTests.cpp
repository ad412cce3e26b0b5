/*
 * Drives the reminders adapter against an in-memory event store and checks both what it returns
 * and what ends up in the store. Each call first needs full access to reminders, asking for it
 * only while nobody has decided, and then reads or saves. Failures arrive as RemindersAccessError,
 * except an error from the access question itself, which passes through unchanged. Due times are
 * stored as wall-clock minutes in the current time zone and read back as instants, so the results
 * depend on the zone each test sets. Two tests go through the service to check the JSON answer and
 * the error on a system without reminders.
 */
#include "Platform/EventKit/InMemoryEventStore.h"
#include "QuorvelApp/Reminders/EventKitRemindersAdapter.h"
#include "QuorvelApp/Reminders/RemindersService.h"
#include "QuorvelCore/Calendar/ScopedTimeZone.h"
#include "QuorvelCore/Reminders/RemindersAccessError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

using platform::EventKitAuthorizationStatus;
using platform::EventKitCalendar;
using platform::EventKitDateComponents;
using platform::EventKitEntityType;
using platform::EventKitError;
using platform::EventKitReminder;
using platform::InMemoryEventStore;
using testing::ScopedTimeZone;

// Returns the error the call throws so that it can be compared by value. Without a throw it
// records a failure and returns nothing, which also differs from any expected error. An exception
// of another type is not caught here and fails the test by itself.
template <typename Call> std::optional<RemindersAccessError> remindersErrorOf(Call call) {
    try {
        call();
        ADD_FAILURE() << "no error";
    } catch (const RemindersAccessError& error) {
        return error;
    }
    return std::nullopt;
}

// Leaving out hour and minute describes a day without a time, which is a different case from
// 00:00.
EventKitDateComponents components(int year, int month, int day, std::optional<int> hour = std::nullopt,
                                  std::optional<int> minute = std::nullopt) {
    EventKitDateComponents c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    return c;
}

// Starts with full access and two lists, Inbox being the default. The adapter is initialised from
// the store, so it has to stay declared after it. Berlin is one hour ahead of UTC in winter and
// two in summer, which the expected instants rely on.
class EventKitRemindersAdapterTest : public ::testing::Test {
protected:
    EventKitRemindersAdapterTest() {
        store->setAuthorizationStatus(EventKitEntityType::reminder, EventKitAuthorizationStatus::fullAccess);
        inbox = store->addCalendar(EventKitEntityType::reminder, "Inbox");
        groceries = store->addCalendar(EventKitEntityType::reminder, "Groceries");
        store->setDefaultCalendar(EventKitEntityType::reminder, inbox.identifier);
    }
    EventKitReminder stored(const std::string& id) const {
        // The id must belong to a stored reminder: the lookup is dereferenced unchecked, and
        // std::get throws if the item is of another kind.
        return std::get<EventKitReminder>(*store->calendarItem(id));
    }

    ScopedTimeZone zone{"Europe/Berlin"};
    std::shared_ptr<InMemoryEventStore> store = std::make_shared<InMemoryEventStore>();
    EventKitRemindersAdapter adapter{store};
    EventKitCalendar inbox;
    EventKitCalendar groceries;
};

// Write-only access is refused too, even for creating a reminder. All three states count as
// decided, so the person is not asked again, and the refusal comes before anything is changed or
// saved.
TEST_F(EventKitRemindersAdapterTest, EveryOperationNeedsFullAccess) {
    // Put into the store directly, which does not count as a save; the save count below can
    // therefore still be expected to be 0.
    EventKitReminder existing = store->addReminder({"", inbox, "Milk"});
    for (auto status : {EventKitAuthorizationStatus::denied, EventKitAuthorizationStatus::restricted,
                        EventKitAuthorizationStatus::writeOnly}) {
        store->setAuthorizationStatus(EventKitEntityType::reminder, status);
        EventKitAuthorizationStatus named(status);
        EXPECT_EQ(remindersErrorOf([&] { adapter.reminders(); }), RemindersAccessError::denied())
            << named.name();
        EXPECT_EQ(remindersErrorOf([&] { adapter.createReminder({"x"}); }), RemindersAccessError::denied());
        EXPECT_EQ(remindersErrorOf([&] { adapter.completeReminder(existing.calendarItemIdentifier); }),
                  RemindersAccessError::denied());
    }
    EXPECT_EQ(store->accessRequestCount(EventKitEntityType::reminder), 0);
    EXPECT_FALSE(stored(existing.calendarItemIdentifier).isCompleted);
    EXPECT_EQ(store->saveCount(), 0);
    EXPECT_STREQ(
        RemindersAccessError::denied().what(),
        "Quorvel does not have Reminders access. Click the Quorvel icon in the system tray (or in the "
        "\"Quorvel status\" window "
        "where there is no tray), choose Settings, and switch Reminders off and on again to ask once more. "
        "Then try again.");
}

TEST_F(EventKitRemindersAdapterTest, AsksWhenNobodyHasDecided) {
    store->setAuthorizationStatus(EventKitEntityType::reminder, EventKitAuthorizationStatus::notDetermined);
    // Calendar access does not count for reminders.
    store->setAuthorizationStatus(EventKitEntityType::event, EventKitAuthorizationStatus::fullAccess);
    store->setAccessAnswer(EventKitEntityType::reminder, {false, std::nullopt});
    EXPECT_EQ(remindersErrorOf([&] { adapter.reminders(); }), RemindersAccessError::denied());
    // The second call is refused without a new question, which is why the count below stays at 1.
    EXPECT_EQ(remindersErrorOf([&] { adapter.reminders(); }), RemindersAccessError::denied());
    EXPECT_EQ(store->accessRequestCount(EventKitEntityType::reminder), 1);

    store->setAuthorizationStatus(EventKitEntityType::reminder, EventKitAuthorizationStatus::notDetermined);
    store->setAccessAnswer(EventKitEntityType::reminder, {true, std::nullopt});
    EXPECT_NO_THROW(adapter.reminders());
    EXPECT_EQ(store->authorizationStatus(EventKitEntityType::reminder),
              EventKitAuthorizationStatus::fullAccess);

    // A failed question is not the same as a refusal: the store's own error reaches the caller
    // instead of being turned into denied.
    store->setAuthorizationStatus(EventKitEntityType::reminder, EventKitAuthorizationStatus::notDetermined);
    store->setAccessAnswer(EventKitEntityType::reminder, {false, EventKitError("EKErrorDomain", 29, "nope")});
    EXPECT_THROW(adapter.createReminder({"x"}), EventKitError);
}

// Covers the values a summary substitutes when a stored reminder lacks them. The summaries come
// back in the order the reminders were added, and the indexes below depend on that.
TEST_F(EventKitRemindersAdapterTest, SummariesOfStoredReminders) {
    EventKitReminder full =
        store->addReminder({"", groceries, "Milk", "2 litres", components(2026, 3, 14, 9, 30), true, 1});
    // Clocks in Berlin go forward on this day, but only at 02:00. Its midnight is still at +01:00,
    // so the due instant is 23:00 UTC on the 28th, not 22:00.
    EventKitReminder dayOnly = store->addReminder({"", inbox, std::nullopt, "", components(2026, 3, 29)});
    EventKitReminder orphan = store->addReminder({"", groceries, "Eggs"});
    EventKitReminder undatable = store->addReminder({"", inbox, "x", std::nullopt, EventKitDateComponents{}});
    // Removing the list leaves its two reminders in the store. They must still be listed, under a
    // placeholder instead of a list title.
    store->removeCalendar(groceries.identifier);

    auto summaries = adapter.reminders();
    ASSERT_EQ(summaries.size(), 4u);
    // 09:30 in Berlin on 14 March is at +01:00, hence 08:30 UTC.
    EXPECT_EQ(summaries[0], (ReminderSummary{full.calendarItemIdentifier, "(unknown list)", "Milk",
                                             "2 litres", utcInstant(2026, 3, 14, 8, 30), true, 1}));
    // A day without a time is due at local midnight; an empty title text stays empty only when present.
    EXPECT_EQ(summaries[1], (ReminderSummary{dayOnly.calendarItemIdentifier, "Inbox", "(untitled)", "",
                                             utcInstant(2026, 3, 28, 23), false, 0}));
    EXPECT_EQ(summaries[2].list, "(unknown list)");
    EXPECT_FALSE(summaries[2].due);
    EXPECT_FALSE(summaries[3].due) << "components without a date give no due instant";
    (void)orphan;
    (void)undatable;
}

TEST_F(EventKitRemindersAdapterTest, CreatesInTheDefaultOrTheNamedList) {
    ReminderSummary inDefault = adapter.createReminder({"Call Ann"});
    EXPECT_EQ(inDefault.list, "Inbox");
    EXPECT_EQ(inDefault.title, "Call Ann");
    EXPECT_FALSE(inDefault.completed);
    EXPECT_FALSE(inDefault.due);
    EXPECT_FALSE(inDefault.notes);
    EXPECT_EQ(stored(inDefault.id).calendar, inbox);

    ReminderSummary named = adapter.createReminder({"Milk", "Groceries", "semi-skimmed"});
    EXPECT_EQ(named.list, "Groceries");
    EXPECT_EQ(named.notes, "semi-skimmed");
    EXPECT_NE(named.id, inDefault.id);

    // Titles need not be unique. With two matches the list added first wins, and no error is
    // raised.
    EventKitCalendar secondGroceries = store->addCalendar(EventKitEntityType::reminder, "Groceries");
    ReminderSummary twice = adapter.createReminder({"Eggs", "Groceries"});
    EXPECT_EQ(stored(twice.id).calendar, groceries) << "the first of two lists with the title";
    (void)secondGroceries;
}

// A list name must match exactly. The three names fail on case, on a trailing space, and on
// belonging to an event calendar instead of a reminders list. There is no fallback to the default
// list, and the error comes before any save.
TEST_F(EventKitRemindersAdapterTest, AnUnknownListSavesNothing) {
    store->addCalendar(EventKitEntityType::event, "Work");
    for (const char* name : {"groceries", "Groceries ", "Work"}) {
        auto error = remindersErrorOf([&] { adapter.createReminder({"x", std::string(name)}); });
        EXPECT_EQ(error, RemindersAccessError::noSuchList(name));
    }
    EXPECT_STREQ(
        RemindersAccessError::noSuchList("groceries").what(),
        "There is no reminders list named \"groceries\". Leave the list out to use the default, or use one "
        "of the lists that appears in reminders_list results.");
    EXPECT_EQ(store->saveCount(), 0);
    EXPECT_TRUE(store->reminders().empty());
}

// Event calendars are left out and the store's order is kept. Reading the list names needs the
// same access as reading the reminders.
TEST_F(EventKitRemindersAdapterTest, ItsListsAreTheStoresReminderLists) {
    store->addCalendar(EventKitEntityType::event, "Work");
    EXPECT_EQ(adapter.lists(), (std::vector<std::string>{"Inbox", "Groceries"}));
    store->setAuthorizationStatus(EventKitEntityType::reminder, EventKitAuthorizationStatus::denied);
    EXPECT_EQ(remindersErrorOf([&] { adapter.lists(); }), RemindersAccessError::denied());
}

// A missing default is not reported as an unknown list. The store refuses the save, and the
// adapter wraps the description of that error, with its domain and code, in saveFailed.
TEST_F(EventKitRemindersAdapterTest, WithoutADefaultListTheSaveFails) {
    store->setDefaultCalendar(EventKitEntityType::reminder, std::nullopt);
    auto error = remindersErrorOf([&] { adapter.createReminder({"x"}); });
    EXPECT_EQ(error, RemindersAccessError::saveFailed(
                         "Error Domain=EKErrorDomain Code=1 \"No calendar has been set.\""));
    EXPECT_STREQ(
        error->what(),
        "The reminder could not be saved: Error Domain=EKErrorDomain Code=1 \"No calendar has been set.\"");
}

// Checks both ends of the conversion: the components written to the store, and the due instant in
// the returned summary. That instant matches what was stored, so an input of 08:00:59 UTC is
// reported back as 08:00:00.
TEST_F(EventKitRemindersAdapterTest, DueDatesAreLocalWallClockMinutes) {
    struct Case {
        const char* zone;
        Instant due;
        EventKitDateComponents expectedComponents;
        Instant expectedDue;
    };
    const Case cases[] = {
        // Seconds are dropped: 09:00:59 becomes 09:00.
        {"Europe/Berlin", utcInstant(2026, 3, 14, 8, 0, 59), components(2026, 3, 14, 9, 0),
         utcInstant(2026, 3, 14, 8, 0)},
        // Given at -05:00: 14:00Z is 15:00 in Berlin.
        {"Europe/Berlin", *iso8601::parse("2026-03-14T09:00:00-05:00"), components(2026, 3, 14, 15, 0),
         utcInstant(2026, 3, 14, 14, 0)},
        // Late evening UTC is already the next day in Tokyo.
        {"Asia/Tokyo", utcInstant(2026, 3, 14, 22, 45), components(2026, 3, 15, 7, 45),
         utcInstant(2026, 3, 14, 22, 45)},
    };
    for (const auto& c : cases) {
        // Overrides the fixture's zone for one pass. The adapter was built while Berlin was set,
        // so the Tokyo row passes only if the zone is looked up on each call: 22:45 UTC plus nine
        // hours is 07:45 on the 15th.
        ScopedTimeZone zoneOfCase(c.zone);
        ReminderSummary created = adapter.createReminder({"due", std::nullopt, std::nullopt, c.due});
        EXPECT_EQ(stored(created.id).dueDateComponents, c.expectedComponents) << c.zone;
        EXPECT_EQ(created.due, c.expectedDue) << c.zone;
    }
}

// 09:00:30 at -05:00 is 14:00:30 UTC. Without the seconds and in Berlin time that is
// 15:00:00+01:00, so the offset given by the caller does not come back in the answer.
TEST_F(EventKitRemindersAdapterTest, TheAnswerShowsTheDueTimeInTheLocalOffset) {
    RemindersService service(std::make_shared<EventKitRemindersAdapter>(store));
    auto answer = nlohmann::json::parse(service.createJSON(
        {"Call", std::nullopt, std::nullopt, *iso8601::parse("2026-03-14T09:00:30-05:00")}));
    EXPECT_EQ(answer.at("created").at("due"), "2026-03-14T15:00:00+01:00");
}

TEST_F(EventKitRemindersAdapterTest, CompletesRemindersOnly) {
    EventKitReminder open = store->addReminder({"", inbox, "Milk"});
    ReminderSummary done = adapter.completeReminder(open.calendarItemIdentifier);
    EXPECT_TRUE(done.completed);
    EXPECT_EQ(done.id, open.calendarItemIdentifier);
    EXPECT_TRUE(stored(open.calendarItemIdentifier).isCompleted);

    // Completing it again succeeds and keeps it completed.
    EXPECT_TRUE(adapter.completeReminder(open.calendarItemIdentifier).completed);

    EventKitCalendar work = store->addCalendar(EventKitEntityType::event, "Work");
    platform::EventKitEvent meeting =
        store->addEvent({std::nullopt, "Meeting", work, utcInstant(2026, 1, 1), utcInstant(2026, 1, 1, 1)});
    // The first id does exist in the store but belongs to an event. It gets the same error as an
    // id nobody has, so a caller can't complete or discover events this way.
    for (const std::string& id : {*meeting.eventIdentifier, std::string("no-such-reminder")}) {
        EXPECT_EQ(remindersErrorOf([&] { adapter.completeReminder(id); }),
                  RemindersAccessError::noSuchReminder(id));
    }
    EXPECT_STREQ(RemindersAccessError::noSuchReminder("r-1").what(),
                 "No reminder has the id \"r-1\". Ids come from reminders_list results.");
}

// When the save is refused, the stored reminder must stay open. Marking it completed in the store
// before the save succeeds would break the last check.
TEST_F(EventKitRemindersAdapterTest, ARefusedCompletionIsSaveFailed) {
    EventKitReminder open = store->addReminder({"", inbox, "Milk"});
    store->failNextSave(EventKitError("EKErrorDomain", 5, "internal failure"));
    EXPECT_EQ(remindersErrorOf([&] { adapter.completeReminder(open.calendarItemIdentifier); }),
              RemindersAccessError::saveFailed("Error Domain=EKErrorDomain Code=5 \"internal failure\""));
    EXPECT_FALSE(stored(open.calendarItemIdentifier).isCompleted);
}

// An adapter built without a store still constructs, and the failure shows only when an operation
// runs. Listing, creating and completing each throw, so callers need no separate check for the
// platform.
TEST(EventKitRemindersAdapterOnLinux, SaysThisSystemHasNoRemindersToReach) {
    RemindersService service(std::make_shared<EventKitRemindersAdapter>());
    try {
        service.listJSON(std::nullopt, false);
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Quorvel cannot reach Reminders on this system.");
    }
    EXPECT_THROW(service.createJSON({"x"}), RemindersAccessError);
    EXPECT_THROW(service.completeJSON("x"), RemindersAccessError);
}

} // namespace
} // namespace quorvel
