#include "QuorvelCore/Messages/MessagesAccessError.h"

namespace quorvel {

const std::string MessagesAccessError::repickInstruction =
    "Click the Quorvel icon in the system tray (or in the \"Quorvel status\" window where there is no tray), "
    "choose Settings, switch Messages off and then on, and pick chat.db in the dialog that opens.";

MessagesAccessError MessagesAccessError::bookmarkUnusable(const std::string& reason) {
    return {Case::bookmarkUnusable, reason,
            "Quorvel's link to the Messages database no longer works (" + reason + "). " + repickInstruction};
}

MessagesAccessError MessagesAccessError::databaseUnreadable(const std::string& path) {
    return {Case::databaseUnreadable, path,
            "The system would not let Quorvel open the Messages database at " + path + ". " +
                repickInstruction};
}

MessagesAccessError MessagesAccessError::noSuchConversation(const std::string& id) {
    return {Case::noSuchConversation, id,
            "No conversation has the id \"" + id + "\". Ids come from messages_conversations."};
}

MessagesAccessError MessagesAccessError::queryFailed(const std::string& message) {
    return {Case::queryFailed, message, "The Messages database could not be read: " + message};
}

MessagesAccessError MessagesAccessError::noDatabaseChosen() {
    return {Case::noDatabaseChosen,
            {},
            "Quorvel has not been given the Messages database to read. " + repickInstruction};
}

} // namespace quorvel
