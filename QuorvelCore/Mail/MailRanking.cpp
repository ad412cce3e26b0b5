#include "QuorvelCore/Mail/MailRanking.h"

#include "QuorvelCore/Support/UnicodeText.h"

namespace quorvel::MailRanking {

bool newestFirst(const MailHeader& a, const MailHeader& b) {
    if (a.date != b.date) {
        return a.date > b.date;
    }
    return unicode::compareText(a.id, b.id) < 0;
}

} // namespace quorvel::MailRanking
