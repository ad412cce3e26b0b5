#pragma once

#include "QuorvelCore/Mail/MailHeader.h"

namespace quorvel::MailRanking {

/// The order of every mail list: the later date first, equal dates by ascending id (text order). Use with a
/// stable sort, so headers that agree in both keep their order.
bool newestFirst(const MailHeader& a, const MailHeader& b);

} // namespace quorvel::MailRanking
