#pragma once

#include "QuorvelCore/Support/CaseError.h"

#include <cstdint>
#include <string>

namespace quorvel {

enum class LocationAccessCase { timedOut, failed, notRequested, notAuthorized, unreachable };

/// Why this machine's position could not be had, worded for the user. `detail()`: the description of
/// `failed`; empty otherwise.
class LocationAccessError : public CaseError<LocationAccessCase> {
public:
    /// No fix arrived within `seconds`.
    static LocationAccessError timedOut(std::int64_t seconds);
    /// The location manager reported an error; `detail` is its description.
    static LocationAccessError failed(std::string detail);
    /// Nobody has asked the user yet.
    static LocationAccessError notRequested();
    /// The user or a policy refused, or Location Services are off.
    static LocationAccessError notAuthorized();
    /// This system has no location service Quorvel can reach.
    static LocationAccessError unreachable();

    /// The seconds of `timedOut`; 0 otherwise.
    std::int64_t seconds() const { return seconds_; }

    bool operator==(const LocationAccessError& other) const {
        return sameCase(other) && seconds_ == other.seconds_;
    }

private:
    LocationAccessError(Case kind, std::string detail, std::string sentence)
        : CaseError(kind, std::move(detail), std::move(sentence)) {}

    std::int64_t seconds_ = 0;
};

} // namespace quorvel
