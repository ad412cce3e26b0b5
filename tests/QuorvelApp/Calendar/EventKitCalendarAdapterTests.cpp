/*
 * Runs EventKitCalendarAdapter against an in-memory event store and checks both sides of a call:
 * the summary or error that comes back, and what the store then holds or has counted. The base
 * fixture grants full access and adds two calendars, so tests about permission set another status
 * before calling. A derived fixture stores one event for updates to change. Failures are mostly
 * compared as CalendarAccessError values through `calendarErrorOf`. Two tests call one adapter
 * from several threads, and the last uses an adapter that is given no store.
 */
#include "Platform/EventKit/InMemoryEventStore.h"
#include "Platform/EventKit/UnavailableEventStore.h"
#include "QuorvelApp/Calendar/CalendarService.h"
#include "QuorvelApp/Calendar/EventKitCalendarAdapter.h"
#include "QuorvelCore/Calendar/CalendarAccessError.h"
#include "QuorvelCore/Calendar/ScopedTimeZone.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <future>
#include <set>
#include <thread>

namespace quorvel {
namespace {

using platform::EventKitAccessAnswer;
using platform::EventKitAuthorizationStatus;
using platform::EventKitCalendar;
using platform::EventKitEntityType;
using platform::EventKitError;
using platform::EventKitEvent;
using platform::InMemoryEventStore;
using std::chrono::hours;

const Instant nine = utcInstant(2026, 3, 14, 9);

/// The error `call` throws as a `CalendarAccessError`; fails the test when it throws nothing.
template <typename Call> std::optional<CalendarAccessError> calendarErrorOf(Call call) {
    // Other exception types are not caught here and reach the caller, so a test that expects an
    // EventKitError needs a try block of its own.
    try {
        call();
        // ADD_FAILURE records the failure and carries on. FAIL would not compile here, because it
        // returns without a value. Control then reaches the nullopt at the end.
        ADD_FAILURE() << "no error";
    } catch (const CalendarAccessError& error) {
        return error;
    }
    return std::nullopt;
}

class EventKitCalendarAdapterTest : public ::testing::Test {
protected:
    // The default calendar is Home, not Work, so a draft that names no calendar and one that names
    // Work end up in different places and tests can tell them apart.
    EventKitCalendarAdapterTest() {
        store->setAuthorizationStatus(EventKitEntityType::event, EventKitAuthorizationStatus::fullAccess);
        work = store->addCalendar(EventKitEntityType::event, "Work");
        home = store->addCalendar(EventKitEntityType::event, "Home");
        store->setDefaultCalendar(EventKitEntityType::event, home.identifier);
    }

    // A timed event from 09:00 to 10:00 UTC. With no argument the calendar is left open, and the
    // event goes to the default one.
    EventDraft draft(std::optional<std::string> calendar = std::nullopt) const {
        return EventDraft{"Dentist", std::move(calendar), nine,        nine + hours{1},
                          false,     "Main St 1",         "bring card"};
    }
    // Reads the store directly, past the adapter. The id must belong to a stored event, since the
    // result is dereferenced unchecked.
    EventKitEvent stored(const std::string& id) const { return *store->event(id); }

    // Must stay declared before `adapter`: members are initialised in declaration order, and the
    // adapter is built from this pointer. Sharing it lets a test change the store behind the
    // adapter.
    std::shared_ptr<InMemoryEventStore> store = std::make_shared<InMemoryEventStore>();
    EventKitCalendarAdapter adapter{store};
    EventKitCalendar work;
    EventKitCalendar home;
};

TEST_F(EventKitCalendarAdapterTest, EveryOperationNeedsFullAccess) {
    struct Case {
        EventKitAuthorizationStatus status;
        CalendarAccessError expected;
    };
    // Denied and restricted give the same error; write-only access has its own, and it blocks
    // creating as well as reading.
    const Case cases[] = {
        {EventKitAuthorizationStatus::denied, CalendarAccessError::denied()},
        {EventKitAuthorizationStatus::restricted, CalendarAccessError::denied()},
        {EventKitAuthorizationStatus::writeOnly, CalendarAccessError::writeOnly()},
    };
    // Put straight into the store, which does not add to the save count checked below.
    store->addEvent({std::nullopt, "x", work, nine, nine + hours{1}});
    for (const auto& c : cases) {
        store->setAuthorizationStatus(EventKitEntityType::event, c.status);
        EXPECT_EQ(calendarErrorOf([&] { adapter.events(nine - hours{1}, nine + hours{2}); }), c.expected)
            << c.status.name();
        EXPECT_EQ(calendarErrorOf([&] { adapter.createEvent(draft()); }), c.expected) << c.status.name();
        EventPatch patch;
        // This id exists nowhere, so getting the access error rather than noSuchEvent shows that
        // access is checked before the event is looked up.
        patch.id = "unknown";
        EXPECT_EQ(calendarErrorOf([&] { adapter.updateEvent(patch); }), c.expected) << c.status.name();
    }
    EXPECT_EQ(store->accessRequestCount(EventKitEntityType::event), 0)
        << "a decided status is never asked again";
    EXPECT_EQ(store->saveCount(), 0);
    // Just the event added above remains, so none of the refused creates left anything behind.
    EXPECT_EQ(store->events(Instant::min(), Instant::max()).size(), 1u);
}

TEST_F(EventKitCalendarAdapterTest, AsksWhenNobodyHasDecided) {
    store->setAuthorizationStatus(EventKitEntityType::event, EventKitAuthorizationStatus::notDetermined);
    store->addEvent({std::nullopt, "x", work, nine, nine + hours{1}});
    // No access answer was set, so this relies on the in-memory store granting the request by
    // default. The call that triggers the request also returns its events.
    EXPECT_EQ(adapter.events(nine, nine + hours{1}).size(), 1u);
    EXPECT_EQ(store->accessRequestCount(EventKitEntityType::event), 1);
    adapter.events(nine, nine + hours{1});
    EXPECT_EQ(store->accessRequestCount(EventKitEntityType::event), 1) << "granted once, not asked again";
}

TEST_F(EventKitCalendarAdapterTest, ARefusedPromptDeniesNowAndLaterWithoutAskingAgain) {
    store->setAuthorizationStatus(EventKitEntityType::event, EventKitAuthorizationStatus::notDetermined);
    // A refusal without an error, as when the user says no. The next test covers a request that
    // itself fails.
    store->setAccessAnswer(EventKitEntityType::event, {false, std::nullopt});
    EXPECT_EQ(calendarErrorOf([&] { adapter.createEvent(draft()); }), CalendarAccessError::denied());
    // A different operation from the first, so the refusal holds for the adapter as a whole and
    // the request count stays at one.
    EXPECT_EQ(calendarErrorOf([&] { adapter.events(nine, nine + hours{1}); }), CalendarAccessError::denied());
    EXPECT_EQ(store->accessRequestCount(EventKitEntityType::event), 1);
    EXPECT_EQ(store->saveCount(), 0);
}

TEST_F(EventKitCalendarAdapterTest, AnErrorOfTheRequestPassesUnchanged) {
    store->setAuthorizationStatus(EventKitEntityType::event, EventKitAuthorizationStatus::notDetermined);
    // The answer carries an error, which takes precedence over the plain refusal: the caller gets
    // the EventKitError itself, not CalendarAccessError::denied().
    store->setAccessAnswer(EventKitEntityType::event,
                           {false, EventKitError("EKErrorDomain", 29, "not allowed")});
    try {
        adapter.events(nine, nine + hours{1});
        FAIL() << "no error";
    } catch (const EventKitError& error) {
        EXPECT_STREQ(error.what(), "Error Domain=EKErrorDomain Code=29 \"not allowed\"");
    }
}

TEST_F(EventKitCalendarAdapterTest, StatusIsReadAfreshEveryCall) {
    // The same adapter sees denied, then full access. If it remembered the first status, the
    // second call would still throw.
    store->setAuthorizationStatus(EventKitEntityType::event, EventKitAuthorizationStatus::denied);
    EXPECT_THROW(adapter.events(nine, nine + hours{1}), CalendarAccessError);
    store->setAuthorizationStatus(EventKitEntityType::event, EventKitAuthorizationStatus::fullAccess);
    EXPECT_NO_THROW(adapter.events(nine, nine + hours{1}));
}

TEST_F(EventKitCalendarAdapterTest, SummariesStandInForMissingTitlesAndCalendars) {
    // A missing title gets the placeholder, but the empty location and notes stay empty strings;
    // in the second event absent ones stay absent.
    EventKitEvent untitled =
        store->addEvent({std::nullopt, std::nullopt, work, nine, nine + hours{1}, true, "", ""});
    EventKitEvent orphan = store->addEvent({std::nullopt, "Orphan", home, nine, nine + hours{2}});
    // Removed after the event was added, so the stored event still refers to a calendar that the
    // store no longer has.
    store->removeCalendar(home.identifier);

    auto events = adapter.events(nine, nine + hours{2});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (EventSummary{untitled.eventIdentifier, "(untitled)", "Work", nine, nine + hours{1},
                                       true, "", ""}));
    EXPECT_EQ(events[1], (EventSummary{orphan.eventIdentifier, "Orphan", "(unknown calendar)", nine,
                                       nine + hours{2}, false, std::nullopt, std::nullopt}));
    // An event that was never stored has no identifier, and its summary passes that on as an empty
    // optional instead of failing.
    EXPECT_EQ(EventKitCalendarAdapter::summary(EventKitEvent{}).id, std::nullopt);
}

TEST_F(EventKitCalendarAdapterTest, CreatesInTheDefaultOrTheNamedCalendar) {
    EventSummary inDefault = adapter.createEvent(draft());
    ASSERT_TRUE(inDefault.id);
    // The store picks the id, so the expected value borrows it from the answer; the other fields
    // are fixed.
    EXPECT_EQ(inDefault, (EventSummary{inDefault.id, "Dentist", "Home", nine, nine + hours{1}, false,
                                       "Main St 1", "bring card"}));
    EXPECT_EQ(stored(*inDefault.id).calendar, home);

    EventSummary inWork = adapter.createEvent(draft("Work"));
    EXPECT_EQ(inWork.calendar, "Work");
    EXPECT_NE(inWork.id, inDefault.id);

    // Starts and ends at the same instant, which is accepted; an end before the start is refused
    // in a later test.
    EventDraft bare{"Bare", std::nullopt, nine, nine, true, std::nullopt, std::nullopt};
    EventSummary created = adapter.createEvent(bare);
    EXPECT_FALSE(created.location);
    EXPECT_FALSE(created.notes);
    EXPECT_TRUE(created.isAllDay);
}

TEST_F(EventKitCalendarAdapterTest, CalendarTitlesMatchExactlyAndTheFirstWins) {
    EventKitCalendar secondWork = store->addCalendar(EventKitEntityType::event, "Work");
    EventSummary created = adapter.createEvent(draft("Work"));
    EXPECT_EQ(stored(*created.id).calendar, work) << "the first of two calendars titled Work";
    (void)secondWork;

    // These differ from "Work" in case, a trailing space, a leading space and an accented letter,
    // so matching neither folds case, trims nor drops accents.
    for (const char* name : {"work", "Work ", " Work", "Wörk"}) {
        EXPECT_EQ(calendarErrorOf([&] { adapter.createEvent(draft(name)); }),
                  CalendarAccessError::noSuchCalendar(name));
    }
    // The one save is the first create; the four refused names added none.
    EXPECT_EQ(store->saveCount(), 1);

    // Canonically equivalent titles are the same title.
    store->addCalendar(EventKitEntityType::event, "Caf\xC3\xA9");   // é precomposed
    // The title is stored as the bytes C3 A9 and asked for as "e" plus CC 81. A byte comparison
    // would find no match.
    EventSummary cafe = adapter.createEvent(draft("Cafe\xCC\x81")); // e + combining acute
    // The answer shows the title as the calendar has it, not as the draft spelled it.
    EXPECT_EQ(cafe.calendar, "Caf\xC3\xA9");
    // A reminders list is not a calendar of events.
    store->addCalendar(EventKitEntityType::reminder, "Groceries");
    EXPECT_EQ(calendarErrorOf([&] { adapter.createEvent(draft("Groceries")); })->kind(),
              CalendarAccessError::Case::noSuchCalendar);
}

TEST_F(EventKitCalendarAdapterTest, WithoutADefaultCalendarTheSaveFails) {
    // The adapter does not fall back to Work or Home: the event reaches the store without a
    // calendar, and the store's refusal is wrapped as saveFailed.
    store->setDefaultCalendar(EventKitEntityType::event, std::nullopt);
    auto error = calendarErrorOf([&] { adapter.createEvent(draft()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), CalendarAccessError::Case::saveFailed);
    EXPECT_STREQ(
        error->what(),
        "The event could not be saved: Error Domain=EKErrorDomain Code=1 \"No calendar has been set.\"");
    EXPECT_TRUE(store->events(Instant::min(), Instant::max()).empty());
}

TEST_F(EventKitCalendarAdapterTest, StoreRefusalsBecomeSaveFailed) {
    EventDraft inverted = draft();
    // The draft runs from 09:00 to 08:00. For a create the refusal comes from the store's save,
    // whereas an update is checked by the adapter before saving.
    inverted.end = inverted.start - hours{1};
    auto error = calendarErrorOf([&] { adapter.createEvent(inverted); });
    EXPECT_EQ(error,
              CalendarAccessError::saveFailed(
                  "Error Domain=EKErrorDomain Code=4 \"The start date must be before the end date.\""));
}

// Adds one event in Work with all its texts filled in, so a test can show both what a patch
// changes and what it leaves alone. The base constructor has run by then, so `work` is already
// set. `existing` is the copy to compare with and is not modified by the tests.
class EventKitCalendarAdapterUpdateTest : public EventKitCalendarAdapterTest {
protected:
    EventKitCalendarAdapterUpdateTest() {
        existing =
            store->addEvent({std::nullopt, "Review", work, nine, nine + hours{1}, false, "Room 4", "agenda"});
        id = *existing.eventIdentifier;
    }
    // Names the event and leaves the other fields absent, which an update reads as "keep the
    // stored value".
    EventPatch patch() const {
        EventPatch p;
        p.id = id;
        return p;
    }
    EventKitEvent existing;
    std::string id;
};

TEST_F(EventKitCalendarAdapterUpdateTest, AnEmptyPatchChangesNothing) {
    EventSummary updated = adapter.updateEvent(patch());
    EXPECT_EQ(updated, EventKitCalendarAdapter::summary(existing));
    EXPECT_EQ(stored(id), existing);
    // Even an empty patch is saved, and with the span that limits a change to this one occurrence
    // of a repeating event.
    EXPECT_EQ(store->lastSaveSpan(), platform::EventKitSpan::thisEvent);
}

TEST_F(EventKitCalendarAdapterUpdateTest, PresentFieldsReplaceAndEmptyTextsRemove) {
    // `change` edits the patch and `expect` makes the matching edit on a copy of the original
    // event, so fields outside the case are checked to be unchanged too.
    struct Case {
        const char* name;
        std::function<void(EventPatch&)> change;
        std::function<void(EventKitEvent&)> expect;
    };
    // An empty title is stored as an empty string, while an empty location or empty notes become
    // absent.
    const Case cases[] = {
        {"title", [](EventPatch& p) { p.title = "Retro"; }, [](EventKitEvent& e) { e.title = "Retro"; }},
        {"empty title", [](EventPatch& p) { p.title = ""; }, [](EventKitEvent& e) { e.title = ""; }},
        {"start and end",
         [](EventPatch& p) {
             // Both ends move together. A start of 11:00 alone would pass the stored end of 10:00
             // and be refused.
             p.start = nine + hours{2};
             p.end = nine + hours{3};
         },
         [](EventKitEvent& e) {
             e.startDate = nine + hours{2};
             e.endDate = nine + hours{3};
         }},
        {"all day", [](EventPatch& p) { p.isAllDay = true; }, [](EventKitEvent& e) { e.isAllDay = true; }},
        {"location", [](EventPatch& p) { p.location = "Room 5"; },
         [](EventKitEvent& e) { e.location = "Room 5"; }},
        {"empty location removes it", [](EventPatch& p) { p.location = ""; },
         [](EventKitEvent& e) { e.location = std::nullopt; }},
        {"notes", [](EventPatch& p) { p.notes = "new"; }, [](EventKitEvent& e) { e.notes = "new"; }},
        {"empty notes remove them", [](EventPatch& p) { p.notes = ""; },
         [](EventKitEvent& e) { e.notes = std::nullopt; }},
        {"calendar", [](EventPatch& p) { p.calendar = "Home"; },
         [this](EventKitEvent& e) { e.calendar = home; }},
    };
    for (const auto& c : cases) {
        // Start each case from the original event.
        EventKitEvent original = existing;
        // saveEvent returns an error or nothing, so false means success. It works on a copy, which
        // keeps `existing` intact for the expected values.
        ASSERT_FALSE(store->saveEvent(original, platform::EventKitSpan::thisEvent));
        EventPatch p = patch();
        c.change(p);
        EventKitEvent expected = existing;
        c.expect(expected);
        EventSummary answer = adapter.updateEvent(p);
        EXPECT_EQ(stored(id), expected) << c.name;
        EXPECT_EQ(answer, EventKitCalendarAdapter::summary(expected)) << c.name;
    }
}

TEST_F(EventKitCalendarAdapterUpdateTest, AnEmptyLocationLeavesNoKeyInTheAnswer) {
    testing::ScopedTimeZone utc("UTC");
    // A second adapter over the same store, so the service finds the fixture's event.
    CalendarService service(std::make_shared<EventKitCalendarAdapter>(store));
    EventPatch removeLocation = patch();
    removeLocation.location = "";
    auto answer = nlohmann::json::parse(service.updateEventJSON(removeLocation)).at("updated");
    // The key has to be missing altogether, not null or an empty string.
    EXPECT_FALSE(answer.contains("location"));
    EXPECT_EQ(answer.at("notes"), "agenda");
}

TEST_F(EventKitCalendarAdapterUpdateTest, UnknownEventsAndCalendarsChangeNothing) {
    EventPatch unknown = patch();
    unknown.id = "no-such-event";
    EXPECT_EQ(calendarErrorOf([&] { adapter.updateEvent(unknown); }),
              CalendarAccessError::noSuchEvent("no-such-event"));

    EventPatch elsewhere = patch();
    elsewhere.title = "Changed";
    elsewhere.location = "";
    // The title and location changes are valid by themselves. With an unknown calendar none of the
    // patch may be applied, so the calendar has to be found before anything is saved.
    elsewhere.calendar = "Holidays";
    EXPECT_EQ(calendarErrorOf([&] { adapter.updateEvent(elsewhere); }),
              CalendarAccessError::noSuchCalendar("Holidays"));
    EXPECT_EQ(stored(id), existing);
    EXPECT_EQ(store->saveCount(), 0);
}

TEST_F(EventKitCalendarAdapterUpdateTest, AnUpdateThatWouldEndTheEventBeforeItStartsSavesNothing) {
    // The error carries the zone its times are written in, so the current zone is pinned to match
    // the TimeZone::utc() in the expected errors.
    testing::ScopedTimeZone utc("UTC");
    // "Review" runs from nine to ten.
    EventPatch earlyEnd = patch();
    // The patch gives only an end, 06:00, which is compared with the stored start of 09:00.
    earlyEnd.end = nine - hours{3};
    EXPECT_EQ(calendarErrorOf([&] { adapter.updateEvent(earlyEnd); }),
              CalendarAccessError::endsBeforeStart(nine, nine - hours{3}, TimeZone::utc()));
    EventPatch lateStart = patch();
    // The other way round: the new start of 11:00 is compared with the stored end of 10:00. The
    // error names the merged times, one from the patch and one from the store.
    lateStart.start = nine + hours{2};
    EXPECT_EQ(calendarErrorOf([&] { adapter.updateEvent(lateStart); }),
              CalendarAccessError::endsBeforeStart(nine + hours{2}, nine + hours{1}, TimeZone::utc()));
    EXPECT_EQ(stored(id), existing);
    // No save was counted, so the adapter refuses by itself and does not wait for the store to
    // object.
    EXPECT_EQ(store->saveCount(), 0);
}

TEST_F(EventKitCalendarAdapterUpdateTest, ARefusedSaveKeepsTheStoredEvent) {
    store->failNextSave(EventKitError("EKErrorDomain", 6, "The calendar is read only."));
    EventPatch rename = patch();
    rename.title = "Changed";
    EXPECT_EQ(
        calendarErrorOf([&] { adapter.updateEvent(rename); }),
        CalendarAccessError::saveFailed("Error Domain=EKErrorDomain Code=6 \"The calendar is read only.\""));
    // The new title must not show up in the stored event when the save fails.
    EXPECT_EQ(stored(id), existing);
}

TEST_F(EventKitCalendarAdapterTest, OtherCallsRunWhileOneWaitsForTheUser) {
    store->setAuthorizationStatus(EventKitEntityType::event, EventKitAuthorizationStatus::notDetermined);
    std::mutex mutex;
    std::condition_variable changed;
    bool prompted = false;
    bool answered = false;
    // Runs on the thread of the first call and holds it until `answered` is set. wait_for releases
    // the mutex meanwhile, and the 30 second limit keeps a failing run from hanging.
    store->setAccessPrompt([&](EventKitEntityType) {
        std::unique_lock lock(mutex);
        prompted = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds{30}, [&] { return answered; });
        return EventKitAccessAnswer{true, std::nullopt};
    });
    // Declared after the mutex and flags the prompt uses. The destructor of a std::async future
    // blocks until its task ends, so those locals outlive the task even when an ASSERT leaves the
    // test early.
    auto waiting = std::async(std::launch::async, [&] { return adapter.events(nine, nine + hours{1}); });
    {
        std::unique_lock lock(mutex);
        // Going on before the prompt is up would let the first call see the full access set below
        // and never ask.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds{30}, [&] { return prompted; }));
    }
    // Another session's call, while the prompt is up: the user has decided in the meantime elsewhere. It must
    // finish without waiting for the prompt.
    store->setAccessPrompt(nullptr);
    store->setAuthorizationStatus(EventKitEntityType::event, EventKitAuthorizationStatus::fullAccess);
    auto other = std::async(std::launch::async, [&] { return adapter.createEvent(draft()); });
    // Kept in a variable and checked later, so that the prompt is answered and the first call
    // released whatever the outcome.
    bool finishedDuringPrompt = other.wait_for(std::chrono::seconds{30}) == std::future_status::ready;
    {
        // Setting the flag under the mutex keeps the change from falling between the waiter's
        // check and its sleep, where the notification would be lost.
        std::lock_guard lock(mutex);
        answered = true;
    }
    changed.notify_all();
    EXPECT_TRUE(finishedDuringPrompt);
    EventSummary created = other.get();
    auto events = waiting.get();
    ASSERT_EQ(events.size(), 1u);
    // The first call reads the events after its prompt is answered, so it finds the event created
    // while it was waiting.
    EXPECT_EQ(events[0].id, created.id);
}

TEST_F(EventKitCalendarAdapterTest, CallsFromManyThreadsAllLand) {
    constexpr int threads = 8;
    constexpr int perThread = 25;
    std::vector<std::future<std::vector<std::string>>> workers;
    for (int t = 0; t < threads; ++t) {
        // The workers share the one adapter, while each fills its own `ids`, so the test needs no
        // lock.
        workers.push_back(std::async(std::launch::async, [&] {
            std::vector<std::string> ids;
            for (int i = 0; i < perThread; ++i) {
                ids.push_back(
                    *adapter
                         .createEvent(draft(i % 2 == 0 ? std::optional<std::string>("Work") : std::nullopt))
                         .id);
                // Reads run between the writes, so listing and saving overlap across threads.
                adapter.events(nine, nine + hours{1});
            }
            return ids;
        }));
    }
    // A set drops duplicates, so 8 × 25 = 200 entries means that no id was given out twice. The
    // listing below checks that no event was lost.
    std::set<std::string> ids;
    for (auto& worker : workers) {
        // get() rethrows whatever a worker threw, so a failed create fails the test here.
        for (auto& id : worker.get()) {
            ids.insert(id);
        }
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(threads * perThread));
    EXPECT_EQ(adapter.events(nine, nine + hours{1}).size(), static_cast<std::size_t>(threads * perThread));
}

TEST(EventKitCalendarAdapterOnLinux, SaysThisSystemHasNoCalendarToReach) {
    EventKitCalendarAdapter adapter; // the system's store
    EXPECT_EQ(calendarErrorOf([&] { adapter.events(nine, nine + hours{1}); }),
              CalendarAccessError::unreachable());
    // The draft is empty, yet the answer is still `unreachable`: access fails before the draft's
    // contents matter.
    EXPECT_EQ(calendarErrorOf([&] { adapter.createEvent(EventDraft{}); }),
              CalendarAccessError::unreachable());
    CalendarService service(std::make_shared<EventKitCalendarAdapter>());
    try {
        service.todayEventsJSON();
        FAIL() << "no error";
    } catch (const Error& error) {
        // The service passes the adapter's error on, so this is the wording its callers see.
        EXPECT_STREQ(error.what(), "Quorvel cannot reach Calendar on this system.");
    }
}

} // namespace
} // namespace quorvel
