/*
 * Pins the sentence, kind and detail that the calendar access errors carry, and the rule that an
 * event may end when it starts but not earlier. The sentences are checked from one table, whose
 * rows build an error through a factory and state what it must report. The end rule is checked by
 * calling requireEndNotBeforeStart and reading the error it throws, whose detail depends on the
 * process time zone set for that test.
 */
#include "QuorvelCore/Calendar/CalendarAccessError.h"

#include "QuorvelCore/Calendar/ScopedTimeZone.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(CalendarAccessError, Sentences) {
    // Within this test plain Case means this row type, so the error's own enum has to be written
    // out as CalendarAccessError::Case.
    struct Case {
        CalendarAccessError error;
        CalendarAccessError::Case kind;
        // For endsBeforeStart the detail joins start and end with a slash, start first, although
        // the sentence names the end first.
        const char* detail;
        const char* sentence;
    };
    // Leaving the list of calendars out and passing an empty one are different inputs: the first
    // gives general advice, the second says there are no calendars.
    const Case cases[] = {
        {CalendarAccessError::noSuchCalendar("work \"home\""), CalendarAccessError::Case::noSuchCalendar,
         "work \"home\"",
         "There is no calendar named \"work \"home\"\". Leave the calendar out to use the default, or use "
         "one of "
         "the calendars that appears in calendar_events results."},
        // The calendars there are, in text order and each once.
        {CalendarAccessError::noSuchCalendar("Wrok", {"Work", "Personal", "Family", "Work"}),
         CalendarAccessError::Case::noSuchCalendar, "Wrok",
         "There is no calendar named \"Wrok\". The calendars are \"Family\", \"Personal\" and \"Work\"."},
        {CalendarAccessError::noSuchCalendar("Wrok", {"Home", "Away"}),
         CalendarAccessError::Case::noSuchCalendar, "Wrok",
         "There is no calendar named \"Wrok\". The calendars are \"Away\" and \"Home\"."},
        {CalendarAccessError::noSuchCalendar("Wrok", {"Personal"}), CalendarAccessError::Case::noSuchCalendar,
         "Wrok", "There is no calendar named \"Wrok\". The calendar is \"Personal\"."},
        {CalendarAccessError::noSuchCalendar("Wrok", {}), CalendarAccessError::Case::noSuchCalendar, "Wrok",
         "There is no calendar named \"Wrok\"; there are no calendars."},
        {CalendarAccessError::noSuchEvent("EV-1/a"), CalendarAccessError::Case::noSuchEvent, "EV-1/a",
         "There is no event with id \"EV-1/a\". Use calendar_events or calendar_today to find the event and "
         "its id."},
        {CalendarAccessError::saveFailed("Error Domain=EKErrorDomain Code=1 \"No calendar has been set.\""),
         CalendarAccessError::Case::saveFailed,
         "Error Domain=EKErrorDomain Code=1 \"No calendar has been set.\"",
         "The event could not be saved: Error Domain=EKErrorDomain Code=1 \"No calendar has been set.\""},
        {CalendarAccessError::denied(), CalendarAccessError::Case::denied, "",
         "Quorvel does not have Calendar access. Click the Quorvel icon in the system tray (or in the "
         "\"Quorvel status\" window "
         "where there is no tray), choose Settings, and switch Calendar off and on again to ask once more. "
         "Then try again."},
        {CalendarAccessError::writeOnly(), CalendarAccessError::Case::writeOnly, "",
         "Quorvel has write-only Calendar access but needs full access to read events. Click the Quorvel "
         "icon in the system tray (or in the \"Quorvel status\" window "
         "where there is no tray), choose Settings, and switch Calendar off and on again to ask once more. "
         "Then try again."},
        {CalendarAccessError::endsBeforeStart(utcInstant(2026, 3, 11, 15), utcInstant(2026, 3, 11, 14),
                                              TimeZone::utc()),
         CalendarAccessError::Case::endsBeforeStart, "2026-03-11T15:00:00Z/2026-03-11T14:00:00Z",
         "The event would end before it starts: its end 2026-03-11T14:00:00Z is before its start "
         "2026-03-11T15:00:00Z. Give an end at or after the start."},
    };
    for (const auto& c : cases) {
        // what() gives a C string, so STREQ is needed to compare the characters and not the two
        // pointers.
        EXPECT_STREQ(c.error.what(), c.sentence);
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.detail(), c.detail);
    }
    EXPECT_EQ(CalendarAccessError::noSuchEvent("a"), CalendarAccessError::noSuchEvent("a"));
    // Both errors were made from the text "a", so equality has to look at more than that text.
    EXPECT_NE(CalendarAccessError::noSuchEvent("a"), CalendarAccessError::noSuchCalendar("a"));
}

TEST(CalendarAccessError, AnEventMayEndAsItStartsButNotBefore) {
    // Must stay alive until the error is built: 15:00 UTC is written as 16:00+01:00 because Berlin
    // is one hour ahead on 11 March.
    testing::ScopedTimeZone berlin("Europe/Berlin");
    const Instant start = utcInstant(2026, 3, 11, 15);
    EXPECT_NO_THROW(requireEndNotBeforeStart(start, start));
    EXPECT_NO_THROW(requireEndNotBeforeStart(start, start + std::chrono::seconds(1)));
    try {
        requireEndNotBeforeStart(start, start - std::chrono::seconds(1));
        // Without this line a call that throws nothing would skip the catch block and pass.
        FAIL() << "no error";
    } catch (const CalendarAccessError& error) {
        // In the zone the answers are written in.
        EXPECT_EQ(error.detail(), "2026-03-11T16:00:00+01:00/2026-03-11T15:59:59+01:00");
    }
}

} // namespace
} // namespace quorvel
