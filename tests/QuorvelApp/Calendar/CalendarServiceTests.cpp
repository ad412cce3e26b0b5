#include "QuorvelApp/Calendar/CalendarService.h"
#include "QuorvelCore/Calendar/CalendarAccessError.h"
#include "QuorvelCore/Calendar/DayRangeError.h"
#include "QuorvelCore/Calendar/ScopedTimeZone.h"
#include "QuorvelCore/Encoding/ResponseEncoding.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>

namespace quorvel {
namespace {

using nlohmann::json;
using std::chrono::hours;
using std::chrono::minutes;
using testing::ScopedTimeZone;

/// Answers with the events it was given, whatever the span, and records every call.
class FakeCalendarAdapter final : public CalendarAdapter {
public:
    std::vector<EventSummary> stored;
    std::optional<EventSummary> saved;
    std::function<void()> failure;

    std::vector<EventSummary> events(Instant start, Instant end) override {
        std::lock_guard lock(mutex_);
        spans.emplace_back(start, end);
        return stored;
    }
    EventSummary createEvent(const EventDraft& draft) override {
        std::lock_guard lock(mutex_);
        drafts.push_back(draft);
        if (failure) {
            failure();
        }
        return *saved;
    }
    EventSummary updateEvent(const EventPatch& patch) override {
        std::lock_guard lock(mutex_);
        patches.push_back(patch);
        if (failure) {
            failure();
        }
        return *saved;
    }

    std::vector<std::pair<Instant, Instant>> spans;
    std::vector<EventDraft> drafts;
    std::vector<EventPatch> patches;

private:
    std::mutex mutex_;
};

EventSummary eventAt(std::string title, Instant start, Instant end) {
    return EventSummary{"id-" + title, std::move(title), "Work",      start, end,
                        false,         std::nullopt,     std::nullopt};
}

/// The sentence the calendar service refuses `call` with; "(no error)" when it throws nothing.
std::string calendarRefusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

std::vector<std::string> titles(const json& answer) {
    std::vector<std::string> result;
    for (const auto& event : answer.at("events")) {
        result.push_back(event.at("title"));
    }
    return result;
}

class CalendarServiceTest : public ::testing::Test {
protected:
    ScopedTimeZone berlin{"Europe/Berlin"};
    std::shared_ptr<FakeCalendarAdapter> adapter = std::make_shared<FakeCalendarAdapter>();
};

TEST_F(CalendarServiceTest, TodayKeepsTheEventsOfTheLocalDayInStartOrder) {
    // 23:30 local on 14 March: the day runs from 13 March 23:00Z to 14 March 23:00Z.
    Instant fixedNow = utcInstant(2026, 3, 14, 22, 30);
    Instant dayStart = utcInstant(2026, 3, 13, 23);
    Instant dayEnd = utcInstant(2026, 3, 14, 23);
    adapter->stored = {
        eventAt("late", dayStart + hours{20}, dayStart + hours{21}),
        eventAt("endsAtStart", dayStart - hours{1}, dayStart),
        eventAt("fromYesterday", dayStart - hours{3}, dayStart + hours{1}),
        eventAt("startsAtEnd", dayEnd, dayEnd + hours{1}),
        eventAt("sameStartFirst", dayStart + hours{10}, dayStart + hours{11}),
        eventAt("sameStartSecond", dayStart + hours{10}, dayStart + hours{12}),
        eventAt("instant", dayStart + hours{2}, dayStart + hours{2}),
    };
    CalendarService service(adapter, fixedNow);
    json answer = json::parse(service.todayEventsJSON());

    ASSERT_EQ(adapter->spans.size(), 1u);
    EXPECT_EQ(adapter->spans[0], std::make_pair(dayStart, dayEnd));
    EXPECT_EQ(answer.at("date"), "2026-03-14");
    EXPECT_EQ(answer.at("timezone"), "Europe/Berlin");
    EXPECT_EQ(titles(answer), (std::vector<std::string>{"fromYesterday", "instant", "sameStartFirst",
                                                        "sameStartSecond", "late"}));
    EXPECT_EQ(answer.at("count"), 5);
}

TEST_F(CalendarServiceTest, TodayWithoutAFixedMomentIsTheCurrentDay) {
    CalendarService service(adapter);
    auto before = std::chrono::system_clock::now();
    json answer = json::parse(service.todayEventsJSON());
    auto after = std::chrono::system_clock::now();
    TimeZone zone = TimeZone::current();
    std::string date = answer.at("date");
    // The call may straddle midnight; either side is right, nothing else is.
    EXPECT_TRUE(date == ResponseEncoding::dayString(
                            std::chrono::time_point_cast<std::chrono::microseconds>(before), zone) ||
                date == ResponseEncoding::dayString(
                            std::chrono::time_point_cast<std::chrono::microseconds>(after), zone))
        << date;
    ASSERT_EQ(adapter->spans.size(), 1u);
    EXPECT_LE(adapter->spans[0].first, before);
    EXPECT_GT(adapter->spans[0].second, before);
}

TEST_F(CalendarServiceTest, TheZoneIsReadAtEveryCall) {
    Instant fixedNow = utcInstant(2026, 7, 1, 2); // 1 July in Berlin, still 30 June in New York
    adapter->stored = {eventAt("early", utcInstant(2026, 6, 30, 23), utcInstant(2026, 7, 1, 1))};
    CalendarService service(adapter, fixedNow);

    json inBerlin = json::parse(service.todayEventsJSON());
    EXPECT_EQ(inBerlin.at("date"), "2026-07-01");
    EXPECT_EQ(inBerlin.at("events").at(0).at("start"), "2026-07-01T01:00:00+02:00");

    ScopedTimeZone newYork("America/New_York");
    json inNewYork = json::parse(service.todayEventsJSON());
    EXPECT_EQ(inNewYork.at("date"), "2026-06-30");
    EXPECT_EQ(inNewYork.at("timezone"), "America/New_York");
    EXPECT_EQ(inNewYork.at("events").at(0).at("start"), "2026-06-30T19:00:00-04:00");
    EXPECT_EQ(adapter->spans.back(), std::make_pair(utcInstant(2026, 6, 30, 4), utcInstant(2026, 7, 1, 4)));
}

TEST_F(CalendarServiceTest, TodayAnswerText) {
    adapter->stored = {EventSummary{"E1", "Stand-up", "Work", utcInstant(2026, 3, 29, 7),
                                    utcInstant(2026, 3, 29, 8), false, "", std::nullopt}};
    CalendarService service(adapter, utcInstant(2026, 3, 29, 12));
    EXPECT_EQ(service.todayEventsJSON(), R"({
  "count": 1,
  "date": "2026-03-29",
  "events": [
    {
      "calendar": "Work",
      "end": "2026-03-29T10:00:00+02:00",
      "id": "E1",
      "isAllDay": false,
      "location": "",
      "start": "2026-03-29T09:00:00+02:00",
      "title": "Stand-up"
    }
  ],
  "timezone": "Europe/Berlin"
})");
}

TEST_F(CalendarServiceTest, EmptyDayAnswersWithNoEvents) {
    CalendarService service(adapter, utcInstant(2026, 3, 14, 12));
    json answer = json::parse(service.todayEventsJSON());
    EXPECT_EQ(answer.at("count"), 0);
    EXPECT_TRUE(answer.at("events").is_array());
    EXPECT_TRUE(answer.at("events").empty());
}

TEST_F(CalendarServiceTest, EventsOfARangeAcrossTheSpringChange) {
    Instant start = utcInstant(2026, 3, 28, 23);
    Instant end = utcInstant(2026, 3, 30, 22);
    adapter->stored = {
        eventAt("monday", utcInstant(2026, 3, 30, 7), utcInstant(2026, 3, 30, 8)),
        eventAt("tuesday", end, end + hours{1}),
        eventAt("sunday", utcInstant(2026, 3, 29, 7), utcInstant(2026, 3, 29, 8)),
    };
    CalendarService service(adapter, utcInstant(2020, 1, 1)); // the fixed moment plays no part in ranges
    json answer = json::parse(service.eventsJSON("2026-03-29", std::string("2026-03-30")));
    EXPECT_EQ(adapter->spans.at(0), std::make_pair(start, end));
    EXPECT_EQ(answer.at("from"), "2026-03-29");
    EXPECT_EQ(answer.at("to"), "2026-03-30");
    EXPECT_EQ(answer.at("timezone"), "Europe/Berlin");
    EXPECT_EQ(titles(answer), (std::vector<std::string>{"sunday", "monday"}));
    EXPECT_EQ(answer.at("events").at(0).at("start"), "2026-03-29T09:00:00+02:00");
}

TEST_F(CalendarServiceTest, OneDayRangeRepeatsTheFirstDay) {
    CalendarService service(adapter);
    json answer = json::parse(service.eventsJSON("2026-+3-14", std::nullopt));
    EXPECT_EQ(answer.at("from"), "2026-+3-14");
    EXPECT_EQ(answer.at("to"), "2026-+3-14");
    EXPECT_EQ(adapter->spans.at(0), std::make_pair(utcInstant(2026, 3, 13, 23), utcInstant(2026, 3, 14, 23)));
}

TEST_F(CalendarServiceTest, ABadRangeNeverReachesTheAdapter) {
    CalendarService service(adapter);
    struct Case {
        const char* from;
        std::optional<std::string> to;
        const char* sentence;
    };
    const Case cases[] = {
        {"2026-02-30", std::nullopt,
         "\"2026-02-30\" is not a calendar day; use YYYY-MM-DD (e.g. 2026-03-14)."},
        {"2026-03-14", std::string(""), "\"\" is not a calendar day; use YYYY-MM-DD (e.g. 2026-03-14)."},
        {"2026-03-15", std::string("2026-03-14"),
         "The range is reversed: from 2026-03-15 is after to 2026-03-14."},
        {"2024-01-01", std::string("2025-01-01"), "The range covers 367 days; ask for 366 or fewer."},
    };
    for (const auto& c : cases) {
        try {
            service.eventsJSON(c.from, c.to);
            ADD_FAILURE() << c.from;
        } catch (const DayRangeError& error) {
            EXPECT_STREQ(error.what(), c.sentence);
        }
    }
    EXPECT_TRUE(adapter->spans.empty());
}

TEST_F(CalendarServiceTest, CreateAndUpdateAnswerWithTheSavedEvent) {
    EventSummary saved{
        "new-1", "Dentist",    "Home",      utcInstant(2026, 3, 14, 8), utcInstant(2026, 3, 14, 9),
        false,   std::nullopt, "bring card"};
    adapter->saved = saved;
    CalendarService service(adapter);

    EventDraft draft{
        "Dentist",    std::nullopt, utcInstant(2026, 3, 14, 8), utcInstant(2026, 3, 14, 9), false,
        std::nullopt, "bring card"};
    json created = json::parse(service.createEventJSON(draft));
    EXPECT_EQ(adapter->drafts, std::vector<EventDraft>{draft});
    EXPECT_EQ(created.at("timezone"), "Europe/Berlin");
    EXPECT_EQ(created.at("created").at("id"), "new-1");
    EXPECT_EQ(created.at("created").at("start"), "2026-03-14T09:00:00+01:00");
    EXPECT_EQ(EventSummary::decode(created.at("created")), saved);

    EventPatch patch{"new-1",      std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt, "",           std::nullopt};
    json updated = json::parse(service.updateEventJSON(patch));
    EXPECT_EQ(adapter->patches, std::vector<EventPatch>{patch});
    EXPECT_EQ(EventSummary::decode(updated.at("updated")), saved);
    EXPECT_EQ(updated.at("timezone"), "Europe/Berlin");
    EXPECT_FALSE(updated.contains("created"));
}

TEST_F(CalendarServiceTest, AnEventThatWouldEndBeforeItStartsNeverReachesTheAdapter) {
    adapter->saved = eventAt("Saved", utcInstant(2026, 3, 11, 14), utcInstant(2026, 3, 11, 15));
    CalendarService service(adapter);
    const Instant three = utcInstant(2026, 3, 11, 15);
    const Instant two = utcInstant(2026, 3, 11, 14);
    const std::string refusal =
        "The event would end before it starts: its end 2026-03-11T15:00:00+01:00 is "
        "before its start 2026-03-11T16:00:00+01:00. Give an end at or after the start.";

    EXPECT_EQ(calendarRefusal([&] {
                  service.createEventJSON(EventDraft{"Backwards", std::nullopt, three, two});
              }),
              refusal);
    EventPatch patch{"id-1"};
    patch.start = three;
    patch.end = two;
    EXPECT_EQ(calendarRefusal([&] { service.updateEventJSON(patch); }), refusal);
    EXPECT_TRUE(adapter->drafts.empty());
    EXPECT_TRUE(adapter->patches.empty());

    // An event may end as it starts; a patch with one end alone is the adapter's to judge.
    service.createEventJSON(EventDraft{"Instant", std::nullopt, three, three});
    EventPatch endOnly{"id-1"};
    endOnly.end = two;
    service.updateEventJSON(endOnly);
    EXPECT_EQ(adapter->drafts.size(), 1u);
    EXPECT_EQ(adapter->patches.size(), 1u);
}

TEST_F(CalendarServiceTest, AdapterErrorsPassThroughUnchanged) {
    adapter->failure = [] { throw CalendarAccessError::noSuchEvent("gone"); };
    CalendarService service(adapter);
    EventPatch patch;
    patch.id = "gone";
    try {
        service.updateEventJSON(patch);
        FAIL() << "no error";
    } catch (const CalendarAccessError& error) {
        EXPECT_EQ(error, CalendarAccessError::noSuchEvent("gone"));
    }
    adapter->failure = [] { throw CalendarAccessError::writeOnly(); };
    EXPECT_THROW(service.createEventJSON(EventDraft{}), CalendarAccessError);
}

} // namespace
} // namespace quorvel
