// A day in the locale's medium style.
#include "QuorvelCore/Support/MediumDate.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The day in the locale's medium style, in the zone asked for, kept whole on one line: its spaces are
// no-break spaces, so a wrapped line never leaves "2026" apart from "Dec 15,".
TEST(MediumDate, WritesTheDayInTheLocalesMediumStyleAsOneUnbreakableWord) {
    const Instant lateEvening = utcInstant(2026, 12, 15, 23, 30);
    struct Case {
        const char* locale;
        const char* zone;
        const char* text;
    };
    const Case cases[] = {
        {"en_US", "UTC", "Dec\u00A015,\u00A02026"},
        {"en_US", "Asia/Tokyo", "Dec\u00A016,\u00A02026"},
        {"en_GB", "UTC", "15\u00A0Dec\u00A02026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale + std::string(" ") + c.zone);
        const std::string day = mediumDate(lateEvening, c.locale, c.zone);
        EXPECT_EQ(day, c.text);
        EXPECT_EQ(day.find(' '), std::string::npos);
    }
}

} // namespace
} // namespace quorvel
