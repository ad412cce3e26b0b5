// A mail adapter of mailboxes held in memory, for the mail service's tests.
#pragma once

#include "QuorvelApp/Mail/MailAdapter.h"
#include "QuorvelCore/Mail/MailAccessError.h"
#include "QuorvelCore/Mail/MailHeaderQuery.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::mailtests {

/// One mailbox of the fake: its owner (an account, or none) and its messages.
struct FakeMailbox {
    std::optional<std::string> account;
    std::string name;
    std::vector<MailMessage> messages;
};

/// A mail source in memory that finds mailboxes the way Mail's scripts do: a named account, only the
/// mailboxes of no account, or every account in order and then the mailboxes of no account. Records every
/// call.
class FakeMailAdapter final : public MailAdapter {
public:
    // Order matters: the lookups return the first box that matches. The vector is read without the
    // mutex, so a test may change it only while no other thread is calling the adapter.
    std::vector<FakeMailbox> boxes;
    /// Thrown by the next call of any operation, once.
    std::optional<MailAccessError> failure;
    /// Called at the start of `bodies` (lets tests hold a rebuild halfway).
    std::function<void()> onBodies;

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Counts by prefix, so an operation name alone covers its calls for every mailbox, and a
    // longer text narrows it: "headers INBOX@Work" leaves out "headers INBOX@Home".
    int count(const std::string& operation) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const std::string& call : calls_) {
            n += call.rfind(operation, 0) == 0 ? 1 : 0;
        }
        return n;
    }

    std::vector<MailboxSummary> mailboxes() override {
        // Logged before any work is done, so a call that then throws still appears in `calls()`.
        record("mailboxes");
        std::vector<MailboxSummary> summaries;
        for (const FakeMailbox& box : boxes) {
            std::int64_t unread = 0;
            for (const MailMessage& m : box.messages) {
                unread += m.read ? 0 : 1;
            }
            summaries.push_back(
                {box.account, box.name, static_cast<std::int64_t>(box.messages.size()), unread});
        }
        return summaries;
    }

    std::vector<MailHeader> headers(const std::string& mailbox, const MailAccountScope& account) override {
        record("headers " + describe(mailbox, account));
        std::vector<MailHeader> headers;
        for (const MailMessage& m : find(mailbox, account).messages) {
            MailHeader header = MailHeaderQuery::headerOf(m);
            // The mailbox and account come from the request, not from the stored message, whose
            // own fields the tests leave empty.
            header.mailbox = mailbox;
            header.account = account.recordedAccount();
            headers.push_back(header);
        }
        return headers;
    }

    std::unordered_map<std::string, std::string> bodies(const std::string& mailbox,
                                                        const MailAccountScope& account) override {
        record("bodies " + describe(mailbox, account));
        // Runs after the call is recorded and with no lock held, so other threads can go on using
        // the adapter while the callback blocks.
        if (onBodies) {
            onBodies();
        }
        std::unordered_map<std::string, std::string> bodies;
        for (const MailMessage& m : find(mailbox, account).messages) {
            // If an id occurs twice in the mailbox, the first body is kept.
            bodies.try_emplace(m.id, m.body);
        }
        return bodies;
    }

    MailMessage message(const std::string& id, const std::string& mailbox,
                        const MailAccountScope& account) override {
        record("message " + id + " " + describe(mailbox, account));
        // An unknown mailbox throws from `find`, before the loop starts; the error below is
        // therefore about the id alone.
        for (const MailMessage& m : find(mailbox, account).messages) {
            if (m.id == id) {
                MailMessage found = m;
                found.mailbox = mailbox;
                found.account = account.recordedAccount();
                return found;
            }
        }
        throw MailAccessError::noSuchMessage(id);
    }

    // Writes the scope after an "@": "INBOX@Work" for a named account, "INBOX@-" for no account,
    // "INBOX@*" for any account. The tests compare these texts to see which scope the service
    // asked for.
    static std::string describe(const std::string& mailbox, const MailAccountScope& account) {
        switch (account.kind) {
        case MailAccountScope::Kind::account:
            return mailbox + "@" + account.name;
        case MailAccountScope::Kind::noAccount:
            return mailbox + "@-";
        case MailAccountScope::Kind::anyAccount:
            break;
        }
        return mailbox + "@*";
    }

private:
    // Each operation calls this first. The swap empties `failure` as it takes it, so exactly one
    // call throws and the next one succeeds; the throw itself comes after the lock is released.
    void record(std::string call) {
        std::optional<MailAccessError> toThrow;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
            toThrow.swap(failure);
        }
        if (toThrow) {
            throw *toThrow;
        }
    }

    // The reference points into `boxes` and lasts only until that vector changes. When nothing
    // matches it throws and never falls back to another scope.
    const FakeMailbox& find(const std::string& mailbox, const MailAccountScope& account) const {
        auto matches = [&](const FakeMailbox& box, bool wantAccount) {
            return box.name == mailbox && box.account.has_value() == wantAccount;
        };
        if (account.kind == MailAccountScope::Kind::account) {
            for (const FakeMailbox& box : boxes) {
                // An empty optional never equals a string, so a mailbox of no account cannot match
                // here, even for an empty account name.
                if (box.name == mailbox && box.account == account.name) {
                    return box;
                }
            }
        } else {
            if (account.kind == MailAccountScope::Kind::anyAccount) {
                for (const FakeMailbox& box : boxes) {
                    if (matches(box, true)) {
                        return box;
                    }
                }
            }
            // Reached by both remaining scopes: the only pass for `noAccount`, and the fallback
            // for `anyAccount` once no account has the name. That is how an account's mailbox
            // hides one of no account that stands earlier in `boxes`.
            for (const FakeMailbox& box : boxes) {
                if (matches(box, false)) {
                    return box;
                }
            }
        }
        throw MailAccessError::noSuchMailbox(mailbox);
    }

    // Mutable so that the const readers `calls` and `count` can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

} // namespace quorvel::mailtests
