/*
 * Pins what two event stores must do: the one `makeSystemEventStore` returns, which grants nothing
 * and holds nothing, and the one in memory, which stands in for the system in other tests. Most
 * cases build a store, give it calendars, save events or reminders through a reference, and then
 * ask the store what it kept. A save answers with an optional error, so an empty answer means
 * success, and the identifier it assigns comes back in the caller's own object. Authorization
 * moves separately for events and reminders.
 */
#include "Platform/EventKit/InMemoryEventStore.h"
#include "Platform/EventKit/UnavailableEventStore.h"

#include <gtest/gtest.h>

namespace quorvel::platform {
namespace {

using std::chrono::hours;

constexpr auto event = EventKitEntityType::event;
constexpr auto reminder = EventKitEntityType::reminder;

// The numbers are spelled out because they cross the border to the system as plain integers: a
// reordered enumeration would still compile but would misread each answer. The enumerators are
// wrapped in the class first, since `rawValue` is a member of the class.
TEST(EventKitAuthorizationStatus, RawValuesAreTheSystemCodes) {
    EXPECT_EQ(EventKitAuthorizationStatus(EventKitAuthorizationStatus::notDetermined).rawValue(), 0);
    EXPECT_EQ(EventKitAuthorizationStatus(EventKitAuthorizationStatus::restricted).rawValue(), 1);
    EXPECT_EQ(EventKitAuthorizationStatus(EventKitAuthorizationStatus::denied).rawValue(), 2);
    EXPECT_EQ(EventKitAuthorizationStatus(EventKitAuthorizationStatus::fullAccess).rawValue(), 3);
    EXPECT_EQ(EventKitAuthorizationStatus(EventKitAuthorizationStatus::writeOnly).rawValue(), 4);
    // The round trip runs over `allCases`, so a status listed there but forgotten in
    // `fromRawValue` fails here, with its name in the message.
    for (auto status : EventKitAuthorizationStatus::allCases()) {
        EXPECT_EQ(EventKitAuthorizationStatus::fromRawValue(status.rawValue()), status) << status.name();
    }
    // 5 and -1 lie just outside the codes 0 to 4 and must give no status at all, not the nearest
    // one.
    EXPECT_FALSE(EventKitAuthorizationStatus::fromRawValue(5));
    EXPECT_FALSE(EventKitAuthorizationStatus::fromRawValue(-1));
}

TEST(EventKitError, PrintsDomainCodeAndDescription) {
    EventKitError error("EKErrorDomain", 1, "No calendar has been set.");
    EXPECT_STREQ(error.what(), "Error Domain=EKErrorDomain Code=1 \"No calendar has been set.\"");
    EXPECT_EQ(error.code(), 1);
}

TEST(UnavailableEventStore, ReportsAccessNotAvailable) {
    auto store = makeSystemEventStore();
    for (auto type : {event, reminder}) {
        EXPECT_EQ(store->authorizationStatus(type), EventKitAuthorizationStatus::restricted);
        // A refusal without an error differs from a failed request: `granted` is false and `error`
        // stays empty, so a caller does not report a fault where there is merely no access.
        EventKitAccessAnswer answer = store->requestFullAccess(type);
        EXPECT_FALSE(answer.granted);
        EXPECT_FALSE(answer.error);
        EXPECT_TRUE(store->calendars(type).empty());
    }
    // The widest possible range rules out that the result is empty because the span missed
    // something.
    EXPECT_TRUE(store->events(Instant::min(), Instant::max()).empty());
    EXPECT_TRUE(store->reminders().empty());
    EXPECT_FALSE(store->defaultCalendarForNewEvents());
    EXPECT_FALSE(store->defaultCalendarForNewReminders());
    EXPECT_FALSE(store->event("x"));
    EXPECT_FALSE(store->calendarItem("x"));

    EventKitEvent newEvent;
    auto eventError = store->saveEvent(newEvent, EventKitSpan::thisEvent);
    ASSERT_TRUE(eventError);
    EXPECT_EQ(eventError->localizedDescription(), UnavailableEventStore::unavailableMessage);
    EventKitReminder newReminder;
    EXPECT_TRUE(store->saveReminder(newReminder));
}

// Walks through the three outcomes of a request. A grant moves the status to full access, a plain
// refusal moves it to denied, and a request that ends in an error leaves the status as it was.
TEST(InMemoryEventStore, AccessRequestsMoveTheStatus) {
    InMemoryEventStore store;
    EXPECT_EQ(store.authorizationStatus(event), EventKitAuthorizationStatus::notDetermined);
    EXPECT_EQ(store.authorizationStatus(reminder), EventKitAuthorizationStatus::notDetermined);

    EXPECT_TRUE(store.requestFullAccess(event).granted);
    EXPECT_EQ(store.authorizationStatus(event), EventKitAuthorizationStatus::fullAccess);
    EXPECT_EQ(store.authorizationStatus(reminder), EventKitAuthorizationStatus::notDetermined);

    store.setAccessAnswer(reminder, {false, std::nullopt});
    EXPECT_FALSE(store.requestFullAccess(reminder).granted);
    EXPECT_EQ(store.authorizationStatus(reminder), EventKitAuthorizationStatus::denied);

    // Put back by hand, because the refusal above left the status at denied; otherwise the check
    // below could not show that an error leaves notDetermined alone.
    store.setAuthorizationStatus(reminder, EventKitAuthorizationStatus::notDetermined);
    store.setAccessAnswer(reminder, {false, EventKitError("EKErrorDomain", 99, "boom")});
    EXPECT_TRUE(store.requestFullAccess(reminder).error);
    EXPECT_EQ(store.authorizationStatus(reminder), EventKitAuthorizationStatus::notDetermined);

    // Refused and failed requests count as well: reminders were asked for twice, once refused and
    // once with the error. Setting the status directly adds nothing.
    EXPECT_EQ(store.accessRequestCount(event), 1);
    EXPECT_EQ(store.accessRequestCount(reminder), 2);
}

TEST(InMemoryEventStore, SavesAssignIdentifiersAndFollowTheirCalendar) {
    InMemoryEventStore store;
    EventKitCalendar work = store.addCalendar(event, "Work");
    EventKitCalendar list = store.addCalendar(reminder, "Inbox");
    EXPECT_EQ(store.calendars(event), std::vector<EventKitCalendar>{work});
    EXPECT_EQ(store.calendars(reminder), std::vector<EventKitCalendar>{list});

    EventKitEvent meeting{std::nullopt, "Meeting", work, utcInstant(2026, 3, 14, 9),
                          utcInstant(2026, 3, 14, 10)};
    // An empty answer is success, hence the `ASSERT_FALSE`. `meeting` goes in without an
    // identifier and has one afterwards, which the lines below rely on when they dereference it.
    ASSERT_FALSE(store.saveEvent(meeting, EventKitSpan::thisEvent));
    ASSERT_TRUE(meeting.eventIdentifier);
    EXPECT_EQ(store.event(*meeting.eventIdentifier), meeting);
    EXPECT_EQ(store.lastSaveSpan(), EventKitSpan::thisEvent);

    meeting.title = "Renamed";
    // With its identifier set, the same event is updated in place, so the store still holds one
    // event and not two.
    ASSERT_FALSE(store.saveEvent(meeting, EventKitSpan::thisEvent));
    EXPECT_EQ(store.events(Instant::min(), Instant::max()).size(), 1u);
    EXPECT_EQ(store.event(*meeting.eventIdentifier)->title, "Renamed");

    EventKitReminder task;
    task.title = "Milk";
    task.calendar = list;
    ASSERT_FALSE(store.saveReminder(task));
    EXPECT_FALSE(task.calendarItemIdentifier.empty());
    auto item = store.calendarItem(task.calendarItemIdentifier);
    ASSERT_TRUE(item);
    EXPECT_EQ(std::get<EventKitReminder>(*item), task);
    EXPECT_TRUE(std::holds_alternative<EventKitEvent>(*store.calendarItem(*meeting.eventIdentifier)));
    // Two saves of the meeting and one of the task make three; an update counts like a first save.
    EXPECT_EQ(store.saveCount(), 3);

    // A removed calendar leaves its events without one.
    store.removeCalendar(work.identifier);
    EXPECT_FALSE(store.event(*meeting.eventIdentifier)->calendar);
}

TEST(InMemoryEventStore, RefusesSavesAsTheSystemDoes) {
    InMemoryEventStore store;
    EventKitCalendar work = store.addCalendar(event, "Work");
    EventKitCalendar list = store.addCalendar(reminder, "Inbox");

    // Start and end are equal here, so the missing calendar is what the error names, not the
    // dates.
    EventKitEvent withoutCalendar{std::nullopt, "x", std::nullopt, utcInstant(2026, 1, 1),
                                  utcInstant(2026, 1, 1)};
    auto error = store.saveEvent(withoutCalendar, EventKitSpan::thisEvent);
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->what(), "Error Domain=EKErrorDomain Code=1 \"No calendar has been set.\"");

    // A reminders list is no calendar for events.
    EventKitEvent inList{std::nullopt, "x", list, utcInstant(2026, 1, 1), utcInstant(2026, 1, 1)};
    EXPECT_TRUE(store.saveEvent(inList, EventKitSpan::thisEvent));

    EventKitEvent inverted{std::nullopt, "x", work, utcInstant(2026, 1, 2), utcInstant(2026, 1, 1)};
    error = store.saveEvent(inverted, EventKitSpan::thisEvent);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), InMemoryEventStore::datesInvertedCode);

    // The prepared error hits a save that would otherwise succeed. `fine` must come back without
    // an identifier, or a retry would look like an update of an event that was never stored.
    store.failNextSave(EventKitError("EKErrorDomain", 5, "internal"));
    EventKitEvent fine{std::nullopt, "x", work, utcInstant(2026, 1, 1), utcInstant(2026, 1, 1, 1)};
    EXPECT_EQ(store.saveEvent(fine, EventKitSpan::thisEvent), EventKitError("EKErrorDomain", 5, "internal"));
    EXPECT_FALSE(fine.eventIdentifier);
    EXPECT_FALSE(store.saveEvent(fine, EventKitSpan::thisEvent)) << "the failure is for one save only";

    EventKitReminder noList;
    EXPECT_TRUE(store.saveReminder(noList));
    EXPECT_TRUE(noList.calendarItemIdentifier.empty());
    EXPECT_TRUE(store.reminders().empty());
    // Of the six saves tried, five were refused: no calendar, wrong kind of calendar, inverted
    // dates, the prepared failure and the reminder without a list. The retry of `fine` is the one
    // counted.
    EXPECT_EQ(store.saveCount(), 1);
}

TEST(InMemoryEventStore, SpanQueriesAndDefaults) {
    InMemoryEventStore store;
    EventKitCalendar work = store.addCalendar(event, "Work");
    EventKitCalendar home = store.addCalendar(event, "Home");
    EventKitCalendar inbox = store.addCalendar(reminder, "Inbox");
    Instant nine = utcInstant(2026, 3, 14, 9);
    store.addEvent({std::nullopt, "before", work, nine - hours{5}, nine - hours{4}});
    store.addEvent({std::nullopt, "inside", home, nine, nine + hours{1}});
    store.addEvent({std::nullopt, "after", work, nine + hours{5}, nine + hours{6}});
    // The span asked for runs from 8:00 to 11:00. The events lie at 4:00 to 5:00, 9:00 to 10:00
    // and 14:00 to 15:00, so one falls inside and the others miss it on either side.
    auto found = store.events(nine - hours{1}, nine + hours{2});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].title, "inside");
    EXPECT_EQ(found[0].calendar, home);

    EXPECT_FALSE(store.defaultCalendarForNewEvents());
    store.setDefaultCalendar(event, home.identifier);
    store.setDefaultCalendar(reminder, inbox.identifier);
    EXPECT_EQ(store.defaultCalendarForNewEvents(), home);
    EXPECT_EQ(store.defaultCalendarForNewReminders(), inbox);
    // A default of the wrong kind is no default.
    store.setDefaultCalendar(reminder, work.identifier);
    EXPECT_FALSE(store.defaultCalendarForNewReminders());
}

} // namespace
} // namespace quorvel::platform
