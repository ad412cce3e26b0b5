#pragma once

#include "QuorvelCore/Mail/MailHeader.h"

#include <string_view>

namespace quorvel::MailHeaderQuery {

/// The header search test: the lower-cased query, which must not be empty, occurs in the lower-cased subject
/// or, failing that, in the lower-cased sender. The query is sought whole, spaces and punctuation included.
bool matches(const MailHeader& header, std::string_view query);

/// The header of a message: its id, account, mailbox, sender, subject, date and read flag.
MailHeader headerOf(const MailMessage& message);

} // namespace quorvel::MailHeaderQuery
