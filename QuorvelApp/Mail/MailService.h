#pragma once

#include "QuorvelApp/Mail/MailAdapter.h"
#include "QuorvelCore/Mail/MailIndex.h"
#include "QuorvelCore/Support/Instant.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// The six mail tools. One instance serves every session; it holds the adapter and at most one body index.
/// Methods answer JSON text in the current time zone and may run on several threads at once: the index is
/// replaced whole under a lock and searched without it, and no lock is held while the adapter works, so two
/// searches that find the index stale both rebuild it and the rebuild that ends last stays.
class MailService {
public:
    using Clock = std::function<Instant()>;

    /// A content search rebuilds an index this old or older.
    static constexpr double indexLifetimeSeconds = 300;
    static constexpr std::int64_t defaultLimit = 25;
    static constexpr std::int64_t maximumLimit = 100;

    /// `clock` gives the current time (index age, coverage, build time); the system clock by default.
    explicit MailService(std::shared_ptr<MailAdapter> adapter, Clock clock = {});

    std::string mailboxesJSON();
    /// A mailbox the named `account` lacks fails as that account's: no such account, or no such mailbox in
    /// it. Without an account, the first mailbox of that name in an account (else of no account) is listed
    /// and its account named in the answer; a name no listed mailbox has exactly is left to the adapter.
    std::string listJSON(const std::optional<std::string>& mailbox, const std::optional<std::string>& account,
                         std::optional<std::int64_t> limit);
    /// With a mailbox and an account named, a mailbox the account lacks fails as for `listJSON`. An id that
    /// the mailbox (or, with no mailbox, the account) named lacks but another mailbox holds fails saying
    /// where it is.
    std::string readJSON(const std::string& id, const std::optional<std::string>& mailbox,
                         const std::optional<std::string>& account);
    /// `scope` is "headers" or "content"; any other text is a `ToolArgumentError`.
    std::string searchJSON(const std::string& query, const std::string& scope,
                           const std::optional<std::string>& mailbox, std::optional<std::int64_t> limit);
    std::string unreadJSON(const std::optional<std::string>& mailbox, std::optional<std::int64_t> limit);
    std::string indexJSON();

    /// The index content searches use now, if one was built.
    std::shared_ptr<const MailIndex> currentIndex() const;

    /// 25 when absent, else clamped to 1...100.
    static std::int64_t clampLimit(std::optional<std::int64_t> limit);

    /// Why this system gives no way to reach the app; nothing when it may be reached.
    std::optional<std::string> unreachable() const { return adapter_->unreachable(); }

private:
    std::string headerSearchJSON(const std::string& query, const std::optional<std::string>& mailbox,
                                 std::int64_t cap);
    std::string contentSearchJSON(const std::string& query, const std::optional<std::string>& mailbox,
                                  std::int64_t cap);
    std::shared_ptr<const MailIndex> rebuildIndex();
    /// Runs `lookup` of `mailbox` in `account`'s scope; the adapter's `noSuchMailbox` for a named account
    /// becomes `noSuchAccount` when no mailbox belongs to the account, else `noSuchMailboxInAccount`.
    template <typename Lookup>
    auto inAccount(const std::string& mailbox, const std::optional<std::string>& account, Lookup&& lookup)
        -> decltype(lookup(MailAccountScope{}));
    /// The first mailbox named exactly `name` that belongs to an account, in the adapter's order, else the
    /// first of no account.
    std::optional<MailboxSummary> firstNamed(const std::string& name);
    /// Headers of the mailboxes named `mailbox` (every mailbox when absent), the first copy of each id.
    std::vector<MailHeader> allHeaders(const std::optional<std::string>& mailbox);
    /// The first mailbox, in the adapter's order, that holds a message with that id; only mailboxes of
    /// `account` when one is given.
    std::optional<MailboxSummary> locate(const std::string& id,
                                         const std::function<bool(const MailboxSummary&)>& accepts);

    std::shared_ptr<MailAdapter> adapter_;
    Clock clock_;
    mutable std::mutex indexLock_;
    std::shared_ptr<const MailIndex> index_;
};

} // namespace quorvel
