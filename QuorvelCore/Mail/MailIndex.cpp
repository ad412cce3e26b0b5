#include "QuorvelCore/Mail/MailIndex.h"

#include "QuorvelCore/Mail/MailRanking.h"
#include "QuorvelCore/Mail/MailSnippet.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace quorvel {

MailIndex::MailIndex(std::vector<MailIndexEntry> messages, Instant builtAt)
    : totalMessages_(static_cast<std::int64_t>(messages.size()))
    , builtAt_(builtAt) {
    // The first message of each id, in the order given.
    std::vector<std::uint32_t> kept;
    kept.reserve(messages.size());
    {
        std::unordered_set<std::string_view> seen;
        seen.reserve(messages.size());
        for (std::size_t n = 0; n < messages.size(); ++n) {
            if (seen.insert(messages[n].header.id).second) {
                kept.push_back(static_cast<std::uint32_t>(n));
            }
        }
    }
    // Newest first; a stable sort keeps the given order among headers that rank equal.
    std::stable_sort(kept.begin(), kept.end(), [&](std::uint32_t a, std::uint32_t b) {
        return MailRanking::newestFirst(messages[a].header, messages[b].header);
    });
    headers_.reserve(kept.size());
    bodies_.reserve(kept.size());
    mailboxOf_.reserve(kept.size());
    std::unordered_map<std::string, std::uint32_t> mailboxNumbers;
    for (std::uint32_t n : kept) {
        MailIndexEntry& entry = messages[n];
        auto [box, added] = mailboxNumbers.try_emplace(entry.header.mailbox,
                                                       static_cast<std::uint32_t>(mailboxNames_.size()));
        if (added) {
            mailboxNames_.push_back(entry.header.mailbox);
        }
        mailboxOf_.push_back(box->second);
        headers_.push_back(std::move(entry.header));
        bodies_.push_back(std::move(entry.body));
    }

    std::vector<MailBodyIndex::Document> documents;
    documents.reserve(headers_.size());
    for (std::size_t n = 0; n < headers_.size(); ++n) {
        documents.push_back({headers_[n].id, bodies_[n]});
    }
    postings_ = MailBodyIndex(documents);
}

MailSearchOutcome MailIndex::contentSearch(std::string_view query, const std::optional<std::string>& mailbox,
                                           std::int64_t limit) const {
    const std::vector<std::uint32_t> found = postings_.matchingDocuments(query);
    const std::size_t wanted = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
    std::vector<std::uint32_t> taken;
    MailSearchOutcome outcome;
    if (!mailbox) {
        outcome.totalMatches = static_cast<std::int64_t>(found.size());
        taken.assign(found.begin(),
                     found.begin() + static_cast<std::ptrdiff_t>(std::min(wanted, found.size())));
    } else {
        const auto named = std::find(mailboxNames_.begin(), mailboxNames_.end(), *mailbox);
        if (named != mailboxNames_.end()) {
            const auto box = static_cast<std::uint32_t>(named - mailboxNames_.begin());
            for (std::uint32_t n : found) {
                if (mailboxOf_[n] == box) {
                    ++outcome.totalMatches;
                    if (taken.size() < wanted) {
                        taken.push_back(n);
                    }
                }
            }
        }
    }
    outcome.hits.reserve(taken.size());
    for (std::uint32_t n : taken) {
        outcome.hits.emplace_back(headers_[n], MailSnippet::make(bodies_[n], query, snippetRadius));
    }
    return outcome;
}

MailIndexCoverage MailIndex::coverage(Instant asOf) const {
    const double age = std::trunc(secondsBetween(builtAt_, asOf));
    return MailIndexCoverage{indexedMessages(), totalMessages_, age > 0 ? static_cast<std::int64_t>(age) : 0};
}

} // namespace quorvel
