#include "QuorvelApp/Fixtures/FixtureMailAdapter.h"

#include "QuorvelApp/Fixtures/FixtureLoader.h"
#include "QuorvelApp/Fixtures/FixtureText.h"
#include "QuorvelCore/Mail/MailAccessError.h"

#include <algorithm>

namespace quorvel {

FixtureMailAdapter::FixtureMailAdapter(const std::filesystem::path& fixtureDirectory) {
    for (MailMessage& message :
         loadFixture<std::vector<MailMessage>>(fixtureDirectory, "mail", "messages.json")) {
        const auto [slot, added] = index_.try_emplace(unicode::composed(message.mailbox), byMailbox_.size());
        if (added) {
            byMailbox_.push_back(Mailbox{message.mailbox, {}});
        }
        byMailbox_[slot->second].messages.push_back(std::move(message));
    }
}

const FixtureMailAdapter::Mailbox& FixtureMailAdapter::mailboxNamed(const std::string& name) const {
    const auto found = index_.find(unicode::composed(name));
    if (found == index_.end()) {
        throw MailAccessError::noSuchMailbox(name);
    }
    return byMailbox_[found->second];
}

std::vector<MailboxSummary> FixtureMailAdapter::mailboxes() {
    std::vector<MailboxSummary> summaries;
    summaries.reserve(byMailbox_.size());
    for (const Mailbox& mailbox : byMailbox_) {
        const auto unread = std::count_if(mailbox.messages.begin(), mailbox.messages.end(),
                                          [](const MailMessage& message) { return !message.read; });
        summaries.push_back(MailboxSummary{std::nullopt, mailbox.name,
                                           static_cast<std::int64_t>(mailbox.messages.size()),
                                           static_cast<std::int64_t>(unread)});
    }
    std::stable_sort(summaries.begin(), summaries.end(),
                     [](const MailboxSummary& a, const MailboxSummary& b) {
                         return unicode::compareText(a.name, b.name) < 0;
                     });
    return summaries;
}

std::vector<MailHeader> FixtureMailAdapter::headers(const std::string& mailbox, const MailAccountScope&) {
    std::vector<MailHeader> headers;
    for (const MailMessage& message : mailboxNamed(mailbox).messages) {
        headers.push_back(MailHeader{message.id, message.account, message.mailbox, message.from,
                                     message.subject, message.date, message.read});
    }
    return headers;
}

std::unordered_map<std::string, std::string> FixtureMailAdapter::bodies(const std::string& mailbox,
                                                                        const MailAccountScope&) {
    std::unordered_map<std::string, std::string> bodies;
    for (const MailMessage& message : mailboxNamed(mailbox).messages) {
        bodies.try_emplace(message.id, message.body);
    }
    return bodies;
}

MailMessage FixtureMailAdapter::message(const std::string& id, const std::string& mailbox,
                                        const MailAccountScope&) {
    for (const MailMessage& message : mailboxNamed(mailbox).messages) {
        if (FixtureText::same(message.id, id)) {
            return message;
        }
    }
    throw MailAccessError::noSuchMessage(id);
}

} // namespace quorvel
