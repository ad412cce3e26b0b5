#pragma once

#include "QuorvelCore/Support/Error.h"

#include <cstdint>
#include <string>

namespace quorvel::platform {

/// An error the event store reports (a refused save, a failed access request). `what()` is its full textual
/// form: `Error Domain=<domain> Code=<code> "<description>"`.
class EventKitError : public Error {
public:
    EventKitError(std::string domain, std::int64_t code, std::string localizedDescription);

    const std::string& domain() const { return domain_; }
    std::int64_t code() const { return code_; }
    const std::string& localizedDescription() const { return localizedDescription_; }

    bool operator==(const EventKitError& other) const {
        return domain_ == other.domain_ && code_ == other.code_ &&
               localizedDescription_ == other.localizedDescription_;
    }

private:
    std::string domain_;
    std::int64_t code_;
    std::string localizedDescription_;
};

} // namespace quorvel::platform
