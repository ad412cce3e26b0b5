// The instants the calendar and reminders tools take, through QuorvelMCPServer::callTool: an instant outside
// the years 1 to 9999, in UTC or as the answer would write it in the current zone, is refused in the words of
// the tools' instant reader and never reaches the store.

#include "QuorvelApp/Calendar/CalendarService.h"
#include "QuorvelApp/Reminders/RemindersService.h"
#include "QuorvelApp/Server/QuorvelMCPServer.h"
#include "QuorvelApp/Shell/AppEnvironment.h"
#include "QuorvelCore/Calendar/ScopedTimeZone.h"
#include "QuorvelCore/Grants/AllGrantedStore.h"

#include "ToolRefusals.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace quorvel {
namespace {

using testing::notAnInstant;
using testing::ScopedTimeZone;

const Instant stored = utcInstant(2026, 3, 14, 9);

/// Saves what it is given, counting the saves; the event it updates starts and ends at `stored`.
class SavingCalendar final : public CalendarAdapter {
public:
    int saves = 0;

    std::vector<EventSummary> events(Instant, Instant) override { return {}; }
    EventSummary createEvent(const EventDraft& draft) override {
        ++saves;
        return {"e1",      draft.title,    "Home",         draft.start,
                draft.end, draft.isAllDay, draft.location, draft.notes};
    }
    EventSummary updateEvent(const EventPatch& patch) override {
        ++saves;
        return {patch.id, "Stand-up",   "Home",      patch.start.value_or(stored), patch.end.value_or(stored),
                false,    std::nullopt, std::nullopt};
    }
};

class SavingReminders final : public RemindersAdapter {
public:
    int saves = 0;

    std::vector<ReminderSummary> reminders() override { return {}; }
    std::vector<std::string> lists() override { return {"Personal"}; }
    ReminderSummary createReminder(const ReminderDraft& draft) override {
        ++saves;
        return {"r1", draft.list.value_or("Personal"), draft.title, draft.notes, draft.due, false, 0};
    }
    ReminderSummary completeReminder(const std::string& id) override {
        return {id, "Personal", "Done", std::nullopt, std::nullopt, true, 0};
    }
};

struct InstantYearCase {
    const char* name;
    const char* zone;
    const char* tool;
    /// The instant argument.
    const char* key;
    const char* text;
    /// The instant as the refusal quotes it; nothing when the call succeeds.
    std::optional<std::string> quoted;
};

void PrintTo(const InstantYearCase& c, std::ostream* out) {
    *out << c.name;
}

class InstantYearsTest : public ::testing::TestWithParam<InstantYearCase> {
protected:
    InstantYearsTest() {
        services.calendar = std::make_shared<CalendarService>(calendar, stored);
        services.reminders = std::make_shared<RemindersService>(reminders);
    }

    /// The tool's arguments: an otherwise valid call with `key` set to `text`.
    static mcp::Value arguments(const InstantYearCase& c) {
        mcp::Value arguments = mcp::Value::object();
        if (std::string(c.tool) == "calendar_create_event") {
            arguments = {
                {"title", "Launch"}, {"start", "2026-03-14T09:00:00Z"}, {"end", "2026-03-14T10:00:00Z"}};
        } else if (std::string(c.tool) == "calendar_update_event") {
            arguments = {{"id", "e1"}};
        } else {
            arguments = {{"title", "Renew passport"}};
        }
        arguments[c.key] = c.text;
        return arguments;
    }

    std::shared_ptr<SavingCalendar> calendar = std::make_shared<SavingCalendar>();
    std::shared_ptr<SavingReminders> reminders = std::make_shared<SavingReminders>();
    AppEnvironment::Services services;
    AllGrantedStore grants;
};

TEST_P(InstantYearsTest, OnlyInstantsOfTheYearsOneTo9999AreTakenAndAnswered) {
    const InstantYearCase& c = GetParam();
    ScopedTimeZone zone(c.zone);
    const mcp::CallToolResult result =
        QuorvelMCPServer::callTool(mcp::CallToolParams{c.tool, arguments(c)}, services, grants, std::nullopt);
    ASSERT_EQ(result.content.size(), 1u);
    const std::string& text = result.content[0].text;
    if (c.quoted) {
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(text, notAnInstant(*c.quoted, c.key));
        EXPECT_EQ(calendar->saves + reminders->saves, 0) << "nothing is saved";
    } else {
        ASSERT_FALSE(result.isError) << text;
        EXPECT_NE(text.find("\"" + std::string(c.text) + "\""), std::string::npos) << text;
        EXPECT_EQ(calendar->saves + reminders->saves, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstantYearsTest,
    ::testing::Values(
        // Received outside the years: refused as sent.
        InstantYearCase{"CreateEndInYear10000", "UTC", "calendar_create_event", "end",
                        "9999-12-31T23:59:00-23:30", "9999-12-31T23:59:00-23:30"},
        InstantYearCase{"CreateStartInYear0", "UTC", "calendar_create_event", "start",
                        "0001-01-01T00:00:00+01:00", "0001-01-01T00:00:00+01:00"},
        InstantYearCase{"UpdateStartInYear10000", "UTC", "calendar_update_event", "start",
                        "9999-12-31T23:00:00-01:00", "9999-12-31T23:00:00-01:00"},
        InstantYearCase{"UpdateEndInYear0", "UTC", "calendar_update_event", "end", "0000-12-31T23:59:59Z",
                        "0000-12-31T23:59:59Z"},
        InstantYearCase{"ReminderDueInYear10000", "UTC", "reminders_create", "due",
                        "9999-12-31T23:59:00-23:30", "9999-12-31T23:59:00-23:30"},
        // Inside the years in UTC but not where the answer is written: refused as the answer would write it.
        InstantYearCase{"CreateEndPastTheYearsInTokyo", "Asia/Tokyo", "calendar_create_event", "end",
                        "9999-12-31T20:00:00Z", "10000-01-01T05:00:00+09:00"},
        InstantYearCase{"UpdateStartBeforeTheYearsFiveHoursWest", "Etc/GMT+5", "calendar_update_event",
                        "start", "0001-01-01T02:00:00Z", "0000-12-31T21:00:00-05:00"},
        InstantYearCase{"ReminderDuePastTheYearsInTokyo", "Asia/Tokyo", "reminders_create", "due",
                        "9999-12-31T15:00:00Z", "10000-01-01T00:00:00+09:00"},
        // The first and last instants that are written with four-digit years.
        InstantYearCase{"CreateStartAtTheFirstSecond", "UTC", "calendar_create_event", "start",
                        "0001-01-01T00:00:00Z", std::nullopt},
        InstantYearCase{"UpdateEndAtTheLastSecond", "UTC", "calendar_update_event", "end",
                        "9999-12-31T23:59:59Z", std::nullopt},
        InstantYearCase{"ReminderDueAtTheLastSecondInTokyo", "Asia/Tokyo", "reminders_create", "due",
                        "9999-12-31T23:59:59+09:00", std::nullopt}),
    [](const ::testing::TestParamInfo<InstantYearCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorvel
