#include "QuorvelApp/Fixtures/FixtureCalendarAdapter.h"

#include "QuorvelApp/Fixtures/FixtureError.h"
#include "QuorvelApp/Fixtures/TemporaryFixtureFolder.h"
#include "QuorvelCore/Calendar/CalendarAccessError.h"
#include "QuorvelCore/Calendar/ScopedTimeZone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

namespace quorvel {
namespace {

using nlohmann::json;
using testing::TemporaryFixtureFolder;

std::string marchTime(int day, int hour, int minute = 0) {
    return iso8601::format(utcInstant(2026, 3, day, hour, minute), TimeZone::utc());
}

json event(std::optional<std::string> id, const std::string& title, const std::string& start,
           const std::string& end) {
    json e{{"title", title}, {"calendar", "Work"}, {"start", start}, {"end", end}, {"isAllDay", false}};
    if (id) {
        e["id"] = *id;
    }
    return e;
}

std::vector<std::string> titlesOf(const std::vector<EventSummary>& events) {
    std::vector<std::string> result;
    for (const EventSummary& e : events) {
        result.push_back(e.title);
    }
    return result;
}

class FixtureCalendarAdapterTest : public ::testing::Test {
protected:
    FixtureCalendarAdapterTest() {
        // Deliberately not in time order: the adapter keeps file order.
        json events = json::array({
            event("late", "Late", marchTime(11, 15), marchTime(11, 16)),
            event("touch-before", "Ends at window start", marchTime(11, 9), marchTime(11, 10)),
            event("inside", "Inside", marchTime(11, 10, 30), marchTime(11, 11)),
            event(std::nullopt, "No id", marchTime(11, 10), marchTime(11, 12)),
            event("touch-after", "Starts at window end", marchTime(11, 12), marchTime(11, 13)),
            event("around", "Around", marchTime(10, 0), marchTime(12, 0)),
        });
        events[2]["location"] = "Room 4";
        events[2]["notes"] = "Agenda in the doc";
        folder.write("calendar", "events.json", events);
    }

    TemporaryFixtureFolder folder;
};

TEST_F(FixtureCalendarAdapterTest, EventsOverlappingTheWindowStrictlyInFileOrder) {
    FixtureCalendarAdapter adapter(folder.path());
    EXPECT_THAT(titlesOf(adapter.events(utcInstant(2026, 3, 11, 10), utcInstant(2026, 3, 11, 12))),
                ::testing::ElementsAre("Inside", "No id", "Around"));
    EXPECT_THAT(titlesOf(adapter.events(utcInstant(2026, 3, 11, 15, 59), utcInstant(2026, 3, 13))),
                ::testing::ElementsAre("Late", "Around"));
    EXPECT_TRUE(adapter.events(utcInstant(2026, 3, 20), utcInstant(2026, 3, 21)).empty());
}

TEST_F(FixtureCalendarAdapterTest, CreatedEventsGetRunningIdsAndDefaultCalendar) {
    FixtureCalendarAdapter adapter(folder.path());
    const EventDraft first{
        "Lunch",   std::nullopt,     utcInstant(2026, 3, 11, 12), utcInstant(2026, 3, 11, 13), false,
        "Canteen", "Bring the badge"};
    const EventSummary created = adapter.createEvent(first);
    EXPECT_EQ(created, (EventSummary{"evt-created-1", "Lunch", "Personal", first.start, first.end, false,
                                     "Canteen", "Bring the badge"}));
    // Start and end are not compared.
    const EventSummary second = adapter.createEvent(
        EventDraft{"Odd", "Work", utcInstant(2026, 3, 11, 14), utcInstant(2026, 3, 11, 13), true});
    EXPECT_EQ(second.id, "evt-created-2");
    EXPECT_EQ(second.calendar, "Work");
    EXPECT_TRUE(second.isAllDay);
    EXPECT_THAT(titlesOf(adapter.events(utcInstant(2026, 3, 11, 12), utcInstant(2026, 3, 11, 12, 30))),
                ::testing::ElementsAre("Starts at window end", "Around", "Lunch"));
}

TEST_F(FixtureCalendarAdapterTest, ItsCalendarsArePersonalAndThoseOfItsEvents) {
    // "Cafe" followed by a combining acute accent is the same text as "Café".
    const std::string decomposedCafe = "Cafe\u0301";
    json events = json::array({event("e1", "Standup", marchTime(11, 9), marchTime(11, 10))});
    events.push_back(event("e2", "Espresso", marchTime(11, 8), marchTime(11, 9)));
    events[1]["calendar"] = "Caf\u00e9";
    folder.write("calendar", "events.json", events);
    FixtureCalendarAdapter adapter(folder.path());
    const auto draftIn = [](std::optional<std::string> calendar) {
        return EventDraft{"New", std::move(calendar), utcInstant(2026, 3, 12), utcInstant(2026, 3, 13), true};
    };
    struct Case {
        std::optional<std::string> asked;
        std::string stored;
    };
    for (const Case& c : {Case{std::nullopt, "Personal"}, Case{"Personal", "Personal"}, Case{"Work", "Work"},
                          Case{decomposedCafe, "Caf\u00e9"}}) {
        EXPECT_EQ(adapter.createEvent(draftIn(c.asked)).calendar, c.stored) << c.asked.value_or("(none)");
    }
    EventPatch move{"e1"};
    move.calendar = decomposedCafe;
    EXPECT_EQ(adapter.updateEvent(move).calendar, "Caf\u00e9");
}

TEST_F(FixtureCalendarAdapterTest, ACalendarItDoesNotHaveIsRefusedAndNothingIsStored) {
    FixtureCalendarAdapter adapter(folder.path());
    const auto before = adapter.events(utcInstant(2026, 3, 1), utcInstant(2026, 4, 1));
    // Case and spaces count, as in a real calendar store.
    for (const std::string name : {"Wrok", "work", "Work ", "Inbox"}) {
        SCOPED_TRACE(name);
        EventPatch move{"inside"};
        move.calendar = name;
        move.title = "Moved";
        const std::function<void()> attempts[] = {
            [&] {
                adapter.createEvent(
                    EventDraft{"New", name, utcInstant(2026, 3, 11, 9), utcInstant(2026, 3, 11, 10), false});
            },
            [&] { adapter.updateEvent(move); },
        };
        for (const auto& attempt : attempts) {
            try {
                attempt();
                ADD_FAILURE() << "stored an event in " << name;
            } catch (const CalendarAccessError& error) {
                EXPECT_EQ(error, CalendarAccessError::noSuchCalendar(name));
                EXPECT_EQ(error.detail(), name);
            }
        }
    }
    EXPECT_EQ(adapter.events(utcInstant(2026, 3, 1), utcInstant(2026, 4, 1)), before);
    // A refused creation used no number.
    EXPECT_EQ(adapter
                  .createEvent(
                      EventDraft{"X", std::nullopt, utcInstant(2026, 3, 11), utcInstant(2026, 3, 12), false})
                  .id,
              "evt-created-1");
}

TEST_F(FixtureCalendarAdapterTest, CountersBelongToEachAdapter) {
    FixtureCalendarAdapter one(folder.path());
    FixtureCalendarAdapter two(folder.path());
    const EventDraft draft{"X", std::nullopt, utcInstant(2026, 3, 11), utcInstant(2026, 3, 12), false};
    one.createEvent(draft);
    EXPECT_EQ(one.createEvent(draft).id, "evt-created-2");
    EXPECT_EQ(two.createEvent(draft).id, "evt-created-1");
}

TEST_F(FixtureCalendarAdapterTest, UpdateChangesTheEventInPlace) {
    FixtureCalendarAdapter adapter(folder.path());
    EventPatch patch{"inside"};
    patch.title = "Inside, moved";
    patch.start = utcInstant(2026, 3, 11, 10, 45);
    patch.isAllDay = true;
    patch.location = "";
    const EventSummary changed = adapter.updateEvent(patch);
    EXPECT_EQ(changed, (EventSummary{"inside", "Inside, moved", "Work", utcInstant(2026, 3, 11, 10, 45),
                                     utcInstant(2026, 3, 11, 11), true, std::nullopt, "Agenda in the doc"}));
    const auto listed = adapter.events(utcInstant(2026, 3, 11, 10), utcInstant(2026, 3, 11, 12));
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], changed);
}

TEST_F(FixtureCalendarAdapterTest, UpdateOfLocationAndNotes) {
    struct Case {
        std::optional<std::string> location;
        std::optional<std::string> expected;
    };
    for (const Case& c : {Case{std::nullopt, "Room 4"}, Case{"", std::nullopt}, Case{"Room 9", "Room 9"}}) {
        FixtureCalendarAdapter adapter(folder.path());
        EventPatch patch{"inside"};
        patch.location = c.location;
        patch.notes = c.location;
        const EventSummary changed = adapter.updateEvent(patch);
        EXPECT_EQ(changed.location, c.expected);
        EXPECT_EQ(changed.notes, c.location ? c.expected : std::optional<std::string>("Agenda in the doc"));
        EXPECT_EQ(changed.title, "Inside");
        EXPECT_EQ(changed.calendar, "Work");
    }
}

TEST_F(FixtureCalendarAdapterTest, UpdateOfACreatedEvent) {
    FixtureCalendarAdapter adapter(folder.path());
    adapter.createEvent(
        EventDraft{"New", std::nullopt, utcInstant(2026, 3, 14), utcInstant(2026, 3, 15), true});
    EventPatch patch{"evt-created-1"};
    patch.calendar = "Work";
    EXPECT_EQ(adapter.updateEvent(patch).calendar, "Work");
}

TEST_F(FixtureCalendarAdapterTest, UpdateOfAnUnknownIdFailsAndChangesNothing) {
    FixtureCalendarAdapter adapter(folder.path());
    const auto before = adapter.events(utcInstant(2026, 3, 1), utcInstant(2026, 4, 1));
    // "" is no event's id, not even that of the event without one.
    for (const std::string id : {"nope", "", "INSIDE"}) {
        EventPatch patch{id};
        patch.title = "Changed";
        try {
            adapter.updateEvent(patch);
            FAIL() << "updated " << id;
        } catch (const CalendarAccessError& error) {
            EXPECT_EQ(error, CalendarAccessError::noSuchEvent(id));
            EXPECT_EQ(std::string(error.what()),
                      "There is no event with id \"" + id +
                          "\". Use calendar_events or calendar_today to find the event "
                          "and its id.");
        }
    }
    EXPECT_EQ(adapter.events(utcInstant(2026, 3, 1), utcInstant(2026, 4, 1)), before);
}

TEST_F(FixtureCalendarAdapterTest, AnUpdateThatWouldEndTheEventBeforeItStartsChangesNothing) {
    testing::ScopedTimeZone utc("UTC");
    FixtureCalendarAdapter adapter(folder.path());
    const auto before = adapter.events(utcInstant(2026, 3, 1), utcInstant(2026, 4, 1));
    // "inside" runs from 10:30 to 11:00.
    EventPatch earlyEnd{"inside"};
    earlyEnd.end = utcInstant(2026, 3, 11, 6);
    EventPatch lateStart{"inside"};
    lateStart.start = utcInstant(2026, 3, 11, 12);
    lateStart.title = "Moved";
    struct Case {
        EventPatch patch;
        CalendarAccessError error;
    };
    for (const Case& c :
         {Case{earlyEnd, CalendarAccessError::endsBeforeStart(utcInstant(2026, 3, 11, 10, 30),
                                                              utcInstant(2026, 3, 11, 6), TimeZone::utc())},
          Case{lateStart, CalendarAccessError::endsBeforeStart(
                              utcInstant(2026, 3, 11, 12), utcInstant(2026, 3, 11, 11), TimeZone::utc())}}) {
        try {
            adapter.updateEvent(c.patch);
            ADD_FAILURE() << "updated";
        } catch (const CalendarAccessError& error) {
            EXPECT_EQ(error, c.error) << error.what();
        }
    }
    EXPECT_EQ(adapter.events(utcInstant(2026, 3, 1), utcInstant(2026, 4, 1)), before);
}

TEST_F(FixtureCalendarAdapterTest, ConcurrentCreationsGetDistinctNumbers) {
    FixtureCalendarAdapter adapter(folder.path());
    constexpr int threads = 8;
    constexpr int each = 50;
    std::vector<std::vector<std::string>> ids(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                ids[t].push_back(*adapter
                                      .createEvent(EventDraft{"E", std::nullopt, utcInstant(2026, 4, 1),
                                                              utcInstant(2026, 4, 2), false})
                                      .id);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    std::set<std::string> all;
    for (const auto& list : ids) {
        all.insert(list.begin(), list.end());
    }
    std::set<std::string> expected;
    for (int n = 1; n <= threads * each; ++n) {
        expected.insert("evt-created-" + std::to_string(n));
    }
    EXPECT_EQ(all, expected);
    EXPECT_EQ(adapter.events(utcInstant(2026, 4, 1), utcInstant(2026, 4, 2)).size(),
              static_cast<std::size_t>(threads * each));
}

TEST(FixtureCalendarAdapterLoadTest, MissingFileNamesIt) {
    TemporaryFixtureFolder folder;
    try {
        FixtureCalendarAdapter adapter(folder.path());
        FAIL() << "built without a file";
    } catch (const FixtureError& error) {
        EXPECT_EQ(error.path(), (folder.path() / "calendar" / "events.json").string());
    }
}

} // namespace
} // namespace quorvel
