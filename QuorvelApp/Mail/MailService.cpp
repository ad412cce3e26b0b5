/*
 * Answers requests to list, search, read and index mail with encoded response records. Most
 * answers gather headers from the adapter, sort them newest first, count them and only then cut
 * the list to the limit, so totals cover more than what is shown. Content search instead uses an
 * in-memory index, shared between calls under `indexLock_` and replaced as a whole when it is
 * missing or too old. Where a mailbox or message is not found, further lookups turn the adapter's
 * error into one that says more.
 */
#include "QuorvelApp/Mail/MailService.h"

#include <functional>

#include "QuorvelCore/Encoding/ResponseEncoding.h"
#include "QuorvelCore/Mail/MailAccessError.h"
#include "QuorvelCore/Mail/MailHeaderQuery.h"
#include "QuorvelCore/Mail/MailRanking.h"
#include "QuorvelCore/Mail/MailResponses.h"
#include "QuorvelCore/Support/UnicodeText.h"
#include "QuorvelCore/Tools/ToolArgumentError.h"

#include <algorithm>
#include <unordered_set>

namespace quorvel {
namespace {

// The sort is stable, so headers that rank equal keep the order in which the adapter delivered
// them.
void sortNewestFirst(std::vector<MailHeader>& headers) {
    std::stable_sort(headers.begin(), headers.end(), MailRanking::newestFirst);
}

// Drops from the end, so the list has to be sorted first. The cap comes from `clampLimit` and is
// at least 1. Callers move their vector in, which is why they take the total beforehand.
std::vector<MailHeader> firstOf(std::vector<MailHeader> headers, std::int64_t cap) {
    if (static_cast<std::int64_t>(headers.size()) > cap) {
        headers.resize(static_cast<std::size_t>(cap));
    }
    return headers;
}

// The time zone is looked up for each response, not stored with the service.
template <typename Record> std::string encoded(const Record& record) {
    return ResponseEncoding::encode(record, TimeZone::current());
}

} // namespace

// An empty `clock` falls back to the system's current instant; passing one lets index age and
// build time be controlled from outside.
MailService::MailService(std::shared_ptr<MailAdapter> adapter, Clock clock)
    : adapter_(std::move(adapter))
    , clock_(clock ? std::move(clock) : Clock(currentInstant)) {}

// Out-of-range limits are adjusted, not rejected: 0 and -5 become 1, and anything above
// `maximumLimit` becomes `maximumLimit`.
std::int64_t MailService::clampLimit(std::optional<std::int64_t> limit) {
    if (!limit) {
        return defaultLimit;
    }
    return std::clamp<std::int64_t>(*limit, 1, maximumLimit);
}

// Copies the pointer under the lock and returns it, so a caller can go on using its index after
// another thread has installed a newer one.
std::shared_ptr<const MailIndex> MailService::currentIndex() const {
    std::lock_guard lock(indexLock_);
    return index_;
}

std::string MailService::mailboxesJSON() {
    std::vector<MailboxSummary> boxes = adapter_->mailboxes();
    // Orders by name, then by account, with an absent account compared as empty text.
    std::stable_sort(boxes.begin(), boxes.end(), [](const MailboxSummary& a, const MailboxSummary& b) {
        const int byName = unicode::compareText(a.name, b.name);
        if (byName != 0) {
            return byName < 0;
        }
        return unicode::compareText(a.account.value_or(""), b.account.value_or("")) < 0;
    });
    return encoded(MailboxesResponse(std::move(boxes)));
}

// Runs `lookup` with the scope made from `account` and refines one failure: a mailbox not found
// although an account was named. Only then are the mailboxes listed, to tell an unknown account
// from a known one that lacks the mailbox. Other errors pass through unchanged.
template <typename Lookup>
auto MailService::inAccount(const std::string& mailbox, const std::optional<std::string>& account,
                            Lookup&& lookup) -> decltype(lookup(MailAccountScope{})) {
    try {
        return lookup(MailAccountScope::fromArgument(account));
    } catch (const MailAccessError& error) {
        if (!account || error.kind() != MailAccessCase::noSuchMailbox) {
            throw;
        }
    }
    const std::vector<MailboxSummary> boxes = adapter_->mailboxes();
    // Accounts are known here only through their mailboxes, so one without any mailbox counts as
    // unknown.
    const bool known = std::any_of(boxes.begin(), boxes.end(), [&](const MailboxSummary& box) {
        return box.account && unicode::compareText(*box.account, *account) == 0;
    });
    if (!known) {
        throw MailAccessError::noSuchAccount(*account);
    }
    throw MailAccessError::noSuchMailboxInAccount(mailbox, *account);
}

std::string MailService::listJSON(const std::optional<std::string>& mailbox,
                                  const std::optional<std::string>& account,
                                  std::optional<std::int64_t> limit) {
    const std::int64_t cap = clampLimit(limit);
    const std::string name = mailbox.value_or("INBOX");
    std::optional<std::string> listedAccount = account;
    std::vector<MailHeader> headers;
    // `firstNamed` is consulted only when no account was given. If it finds nothing, the lookup
    // below still runs, and the adapter decides how to answer for that name.
    const std::optional<MailboxSummary> chosen = account ? std::nullopt : firstNamed(name);
    if (chosen) {
        // The mailbox an absent account stands for is named, so both calls answer alike.
        headers = adapter_->headers(name, MailAccountScope::of(*chosen));
        listedAccount = chosen->account;
    } else {
        headers = inAccount(name, account,
                            [&](const MailAccountScope& scope) { return adapter_->headers(name, scope); });
    }
    sortNewestFirst(headers);
    // Taken before `firstOf` empties `headers`: with 300 messages and a cap of 20, the response
    // reports 300 and carries 20.
    const auto total = static_cast<std::int64_t>(headers.size());
    return encoded(MailListResponse(name, listedAccount, total, firstOf(std::move(headers), cap)));
}

// Names are compared exactly. A mailbox inside an account is preferred to one outside, whatever
// their order in the list, which agrees with the scripted adapter's search when any account will
// do.
std::optional<MailboxSummary> MailService::firstNamed(const std::string& name) {
    const std::vector<MailboxSummary> boxes = adapter_->mailboxes();
    const auto named = [&](bool inAnAccount) {
        return std::find_if(boxes.begin(), boxes.end(), [&](const MailboxSummary& box) {
            return box.name == name && box.account.has_value() == inAnAccount;
        });
    };
    if (const auto found = named(true); found != boxes.end()) {
        return *found;
    }
    if (const auto found = named(false); found != boxes.end()) {
        return *found;
    }
    return std::nullopt;
}

std::string MailService::unreadJSON(const std::optional<std::string>& mailbox,
                                    std::optional<std::int64_t> limit) {
    const std::int64_t cap = clampLimit(limit);
    std::vector<MailHeader> unread = allHeaders(mailbox);
    // Filtering comes before the count, so the total is the number of unread messages, not of all
    // messages gathered.
    std::erase_if(unread, [](const MailHeader& header) { return header.read; });
    sortNewestFirst(unread);
    const auto total = static_cast<std::int64_t>(unread.size());
    return encoded(MailUnreadResponse(mailbox, total, firstOf(std::move(unread), cap)));
}

std::string MailService::searchJSON(const std::string& query, const std::string& scope,
                                    const std::optional<std::string>& mailbox,
                                    std::optional<std::int64_t> limit) {
    const std::int64_t cap = clampLimit(limit);
    if (scope == "headers") {
        return headerSearchJSON(query, mailbox, cap);
    }
    if (scope == "content") {
        return contentSearchJSON(query, mailbox, cap);
    }
    // Scope names are matched exactly, so "Headers" also ends here, before any mail is read.
    throw ToolArgumentError(
        "\"" + scope +
        "\" is not a search scope; use \"headers\" (subject and sender) or \"content\" (message "
        "bodies).");
}

std::string MailService::headerSearchJSON(const std::string& query, const std::optional<std::string>& mailbox,
                                          std::int64_t cap) {
    std::vector<MailHeader> matching = allHeaders(mailbox);
    std::erase_if(matching,
                  [&](const MailHeader& header) { return !MailHeaderQuery::matches(header, query); });
    sortNewestFirst(matching);
    const auto total = static_cast<std::int64_t>(matching.size());
    std::vector<MailSearchHit> hits;
    for (const MailHeader& header : firstOf(std::move(matching), cap)) {
        hits.emplace_back(header, std::nullopt);
    }
    // No index takes part in a header search, so the coverage argument stays empty.
    return encoded(MailSearchResponse(query, "headers", mailbox, total, std::nullopt, std::move(hits)));
}

std::string MailService::contentSearchJSON(const std::string& query,
                                           const std::optional<std::string>& mailbox, std::int64_t cap) {
    std::shared_ptr<const MailIndex> index = currentIndex();
    // An index whose age equals `indexLifetimeSeconds` already counts as too old. The age runs
    // from `builtAt`, which `rebuildIndex` sets after reading the mail.
    if (!index || secondsBetween(index->builtAt(), clock_()) >= indexLifetimeSeconds) {
        index = rebuildIndex();
    }
    MailSearchOutcome outcome = index->contentSearch(query, mailbox, cap);
    // The clock is read again, so the coverage reflects the time after a rebuild that may have
    // taken a while.
    const MailIndexCoverage coverage = index->coverage(clock_());
    return encoded(MailSearchResponse(query, "content", mailbox, outcome.totalMatches, coverage,
                                      std::move(outcome.hits)));
}

// Rebuilds whatever the age of the present index; the reported seconds include reading all
// mailboxes through the adapter.
std::string MailService::indexJSON() {
    const Instant started = clock_();
    std::shared_ptr<const MailIndex> index = rebuildIndex();
    const double seconds = secondsBetween(started, clock_());
    return encoded(MailIndexResponse(index->indexedMessages(), index->totalMessages(), seconds));
}

// Reads everything before touching `index_`. If the adapter throws halfway, the previous index
// stays in place, and searches on other threads are not held up during the reading.
std::shared_ptr<const MailIndex> MailService::rebuildIndex() {
    std::vector<MailIndexEntry> entries;
    for (const MailboxSummary& box : adapter_->mailboxes()) {
        const MailAccountScope scope = MailAccountScope::of(box);
        std::vector<MailHeader> headers = adapter_->headers(box.name, scope);
        const std::unordered_map<std::string, std::string> bodies = adapter_->bodies(box.name, scope);
        entries.reserve(entries.size() + headers.size());
        for (MailHeader& header : headers) {
            auto body = bodies.find(header.id);
            // Headers and bodies come from two separate reads and are joined by id. A header
            // without a body is still indexed, with empty text. The lookup must come before
            // `header` is moved into the entry.
            std::string text = body != bodies.end() ? body->second : std::string();
            entries.push_back(MailIndexEntry{std::move(header), std::move(text)});
        }
    }
    auto index = std::make_shared<const MailIndex>(std::move(entries), clock_());
    // The lock covers just the pointer swap; the local `index` is returned, so the caller gets the
    // one it built even if another thread stores its own right after.
    std::lock_guard lock(indexLock_);
    index_ = index;
    return index;
}

// A name selects every mailbox that bears it, across accounts, and a name without a match is an
// error. Without a name all mailboxes are read, and having none gives an empty result.
std::vector<MailHeader> MailService::allHeaders(const std::optional<std::string>& mailbox) {
    std::vector<MailboxSummary> chosen = adapter_->mailboxes();
    if (mailbox) {
        std::erase_if(chosen, [&](const MailboxSummary& box) { return box.name != *mailbox; });
        if (chosen.empty()) {
            throw MailAccessError::noSuchMailbox(*mailbox);
        }
    }
    std::vector<MailHeader> gathered;
    std::unordered_set<std::string> seen;
    for (const MailboxSummary& box : chosen) {
        for (MailHeader& header : adapter_->headers(box.name, MailAccountScope::of(box))) {
            // A message filed in several mailboxes is kept once, from the mailbox listed first, so
            // totals count distinct ids.
            if (seen.insert(header.id).second) {
                gathered.push_back(std::move(header));
            }
        }
    }
    return gathered;
}

// Finds the first accepted mailbox that holds the id. `accepts` is asked before the headers are
// fetched, so rejected mailboxes cost no read; an id found nowhere costs a read of each accepted
// one.
std::optional<MailboxSummary> MailService::locate(const std::string& id,
                                                  const std::function<bool(const MailboxSummary&)>& accepts) {
    for (const MailboxSummary& box : adapter_->mailboxes()) {
        if (!accepts(box)) {
            continue;
        }
        for (const MailHeader& header : adapter_->headers(box.name, MailAccountScope::of(box))) {
            if (header.id == id) {
                return box;
            }
        }
    }
    return std::nullopt;
}

std::string MailService::readJSON(const std::string& id, const std::optional<std::string>& mailbox,
                                  const std::optional<std::string>& account) {
    MailMessage message;
    if (mailbox) {
        try {
            message = inAccount(*mailbox, account, [&](const MailAccountScope& scope) {
                return adapter_->message(id, *mailbox, scope);
            });
        } catch (const MailAccessError& error) {
            // Only a missing message starts the wider search; an unknown mailbox or account is
            // reported as it is.
            if (error.kind() != MailAccessCase::noSuchMessage) {
                throw;
            }
            // Leaves out just the mailbox with this exact name and account. For "INBOX" without an
            // account, the "INBOX" of account "Work" is therefore still looked at.
            const std::optional<MailboxSummary> holder = locate(id, [&](const MailboxSummary& box) {
                return box.name != *mailbox || box.account != account;
            });
            if (!holder) {
                throw;
            }
            // A message found elsewhere is not returned; the error names its holder so that the
            // caller can ask again with the right place.
            throw MailAccessError::messageElsewhere(id, mailbox, account, *holder);
        }
    } else {
        // With an account named: that account's mailboxes, then the mailboxes of no account (a store whose
        // mailboxes carry no account, as the fixture one, is read this way). Without one: every mailbox.
        std::optional<MailboxSummary> found =
            locate(id, [&](const MailboxSummary& box) { return !account || box.account == account; });
        if (!found && account) {
            found = locate(id, [](const MailboxSummary& box) { return !box.account.has_value(); });
        }
        // This last pass over all mailboxes serves only to choose the error: the message is in
        // another account, or it is nowhere.
        if (!found && account) {
            if (const auto holder = locate(id, [](const MailboxSummary&) { return true; })) {
                throw MailAccessError::messageElsewhere(id, std::nullopt, account, *holder);
            }
        }
        if (!found) {
            throw MailAccessError::noSuchMessage(id);
        }
        // Reads with the scope of the mailbox that was found, not with the caller's `account`,
        // which may be absent or differ from it.
        message = adapter_->message(id, found->name, MailAccountScope::of(*found));
    }
    const BoundedBody body(message.body, BoundedBody::defaultCap);
    return encoded(MailReadResponse{MailFullMessage(message, body)});
}

} // namespace quorvel
