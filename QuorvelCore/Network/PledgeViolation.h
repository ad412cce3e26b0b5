#pragma once

#include "QuorvelCore/Support/Error.h"

#include <string>
#include <vector>

namespace quorvel {

/// An address the network pledge refuses. `what()` explains the refusal and names the allowed hosts.
class PledgeViolation : public Error {
public:
    /// `allowedHosts`: the distinct hosts the pledge names, in table order.
    PledgeViolation(std::string url, std::string reason, const std::vector<std::string>& allowedHosts);

    /// The address exactly as passed in.
    const std::string& url() const { return url_; }
    const std::string& reason() const { return reason_; }

    bool operator==(const PledgeViolation& other) const {
        return url_ == other.url_ && reason_ == other.reason_ && message() == other.message();
    }

    /// "one address", "two addresses", ... ("11 addresses" past ten).
    static std::string addressCount(std::size_t count);

private:
    std::string url_;
    std::string reason_;
};

} // namespace quorvel
