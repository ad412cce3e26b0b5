// The index of message bodies the mail service searches, and what is handed to it.
#pragma once

#include "QuorvelCore/Mail/HugePageAllocator.h"
#include "QuorvelCore/Mail/MailBodyIndex.h"
#include "QuorvelCore/Mail/MailHeader.h"
#include "QuorvelCore/Mail/MailResponses.h"
#include "QuorvelCore/Mail/MailSearchOutcome.h"
#include "QuorvelCore/Support/Instant.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// One message handed to the body index: its header and its whole body.
struct MailIndexEntry {
    MailHeader header;
    std::string body;

    bool operator==(const MailIndexEntry&) const = default;
};

/// Everything a content search needs, built at one instant and never changed after: the body index, the
/// header and body of every indexed message, and the coverage figures. Only bodies are indexed.
class MailIndex {
public:
    /// The radius of content-search snippets, in characters.
    static constexpr std::int64_t snippetRadius = 80;

    /// Indexes `messages` in order; a message whose id was seen before is skipped (the first one wins) but
    /// still counted in `totalMessages`.
    MailIndex(std::vector<MailIndexEntry> messages, Instant builtAt);

    /// The messages whose bodies hold every token of `query`, restricted to the mailbox named exactly
    /// `mailbox` when one is given, newest first; `limit` hits (at most) with their snippets, and the total.
    MailSearchOutcome contentSearch(std::string_view query, const std::optional<std::string>& mailbox,
                                    std::int64_t limit) const;

    /// The index's size and its age at `asOf` in whole seconds (cut toward zero, never below 0).
    MailIndexCoverage coverage(Instant asOf) const;

    std::int64_t totalMessages() const { return totalMessages_; }
    Instant builtAt() const { return builtAt_; }
    /// Number of distinct messages indexed.
    std::int64_t indexedMessages() const { return static_cast<std::int64_t>(headers_.size()); }

private:
    /// Documents are numbered newest first, so the body index finds them in rank order.
    MailBodyIndex postings_;
    /// Header and body of document n at position n.
    std::vector<MailHeader, HugePageAllocator<MailHeader>> headers_;
    std::vector<std::string, HugePageAllocator<std::string>> bodies_;
    /// The number of document n's mailbox name in `mailboxNames_`.
    std::vector<std::uint32_t, HugePageAllocator<std::uint32_t>> mailboxOf_;
    std::vector<std::string> mailboxNames_;
    std::int64_t totalMessages_ = 0;
    Instant builtAt_;
};

} // namespace quorvel
