#pragma once

#include "QuorvelCore/Support/Error.h"

#include <cstdint>
#include <string>

namespace quorvel {

/// A day range that cannot be built from the caller's day texts.
class DayRangeError : public Error {
public:
    enum class Case { badDay, reversed, tooLong };

    /// `day` is not a calendar day written YYYY-MM-DD.
    static DayRangeError badDay(const std::string& day);
    /// The first day lies after the last.
    static DayRangeError reversed(const std::string& from, const std::string& to);
    /// The range covers `days` days, more than `DayRange::maxDays`.
    static DayRangeError tooLong(std::int64_t days);

    Case kind() const { return kind_; }
    /// The refused day text (`badDay`) or the first day's text (`reversed`).
    const std::string& day() const { return day_; }
    /// The last day's text (`reversed`).
    const std::string& toDay() const { return toDay_; }
    /// The number of days covered (`tooLong`).
    std::int64_t days() const { return days_; }

    bool operator==(const DayRangeError& other) const {
        return kind_ == other.kind_ && day_ == other.day_ && toDay_ == other.toDay_ && days_ == other.days_;
    }

private:
    DayRangeError(Case kind, std::string message, std::string day, std::string toDay, std::int64_t days)
        : Error(std::move(message))
        , kind_(kind)
        , day_(std::move(day))
        , toDay_(std::move(toDay))
        , days_(days) {}

    Case kind_;
    std::string day_;
    std::string toDay_;
    std::int64_t days_ = 0;
};

} // namespace quorvel
