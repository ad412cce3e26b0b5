#include "QuorvelCore/Mail/MailHeaderQuery.h"

#include "QuorvelCore/Support/UnicodeText.h"

namespace quorvel::MailHeaderQuery {

bool matches(const MailHeader& header, std::string_view query) {
    const std::string needle = unicode::lowercased(query);
    if (needle.empty()) {
        return false;
    }
    return unicode::containsCharacters(unicode::lowercased(header.subject), needle) ||
           unicode::containsCharacters(unicode::lowercased(header.from), needle);
}

MailHeader headerOf(const MailMessage& message) {
    return MailHeader{message.id,      message.account, message.mailbox, message.from,
                      message.subject, message.date,    message.read};
}

} // namespace quorvel::MailHeaderQuery
