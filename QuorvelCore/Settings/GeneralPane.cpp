#include "QuorvelCore/Settings/GeneralPane.h"

namespace quorvel::GeneralPane {

std::string pledgeNote(Contacts contacts) {
    std::string note =
        "Quorvel reads your apps on this computer and hands each answer straight to the assistant "
        "you connected \u2014 there is no Quorvel account and no cloud copy of your mail, "
        "messages or files. ";
    if (contacts.updateFeed && contacts.usageCounts) {
        note += "Quorvel itself contacts only its update feed and, once each, two anonymous usage counts.";
    } else if (contacts.updateFeed) {
        note += "Quorvel itself contacts only its update feed.";
    } else if (contacts.usageCounts) {
        note += "Quorvel itself sends only two anonymous usage counts, once each.";
    } else {
        note += "This copy of Quorvel itself contacts nothing on the internet.";
    }
    return note;
}

} // namespace quorvel::GeneralPane
