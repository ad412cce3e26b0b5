#include "QuorvelCore/Calendar/DayRangeError.h"

#include "QuorvelCore/Calendar/DayRange.h"

namespace quorvel {

DayRangeError DayRangeError::badDay(const std::string& day) {
    return DayRangeError(
        Case::badDay, "\"" + day + "\" is not a calendar day; use YYYY-MM-DD (e.g. 2026-03-14).", day, {}, 0);
}

DayRangeError DayRangeError::reversed(const std::string& from, const std::string& to) {
    return DayRangeError(Case::reversed, "The range is reversed: from " + from + " is after to " + to + ".",
                         from, to, 0);
}

DayRangeError DayRangeError::tooLong(std::int64_t days) {
    return DayRangeError(Case::tooLong,
                         "The range covers " + std::to_string(days) + " days; ask for " +
                             std::to_string(DayRange::maxDays) + " or fewer.",
                         {}, {}, days);
}

} // namespace quorvel
