#pragma once

#include "QuorvelCore/Mail/MailResponses.h"

#include <cstdint>
#include <vector>

namespace quorvel {

/// The result of one content search: how many messages matched, and the first of them in rank order.
struct MailSearchOutcome {
    std::int64_t totalMatches = 0;
    std::vector<MailSearchHit> hits;

    bool operator==(const MailSearchOutcome&) const = default;
};

} // namespace quorvel
