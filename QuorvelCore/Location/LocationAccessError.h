#pragma once

#include "QuorvelCore/Support/Error.h"

#include <cstdint>
#include <string>

namespace quorvel {

/// Why this machine's position could not be had, worded for the user.
class LocationAccessError : public Error {
public:
    enum class Case { timedOut, failed, notRequested, notAuthorized };

    /// No fix arrived within `seconds`.
    static LocationAccessError timedOut(std::int64_t seconds);
    /// The location manager reported an error; `detail` is its description.
    static LocationAccessError failed(std::string detail);
    /// Nobody has asked the user yet.
    static LocationAccessError notRequested();
    /// The user or a policy refused, or Location Services are off.
    static LocationAccessError notAuthorized();

    Case kind() const { return kind_; }
    /// The seconds of `timedOut`; 0 otherwise.
    std::int64_t seconds() const { return seconds_; }
    /// The description of `failed`; empty otherwise.
    const std::string& detail() const { return detail_; }

    bool operator==(const LocationAccessError& other) const {
        return kind_ == other.kind_ && seconds_ == other.seconds_ && detail_ == other.detail_;
    }

private:
    LocationAccessError(Case kind, std::string sentence)
        : Error(std::move(sentence))
        , kind_(kind) {}

    Case kind_;
    std::int64_t seconds_ = 0;
    std::string detail_;
};

} // namespace quorvel
