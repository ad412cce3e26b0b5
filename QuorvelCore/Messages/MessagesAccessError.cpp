#include "QuorvelCore/Messages/MessagesAccessError.h"

namespace quorvel {

const std::string MessagesAccessError::repickInstruction =
    "Click the Quorvel icon in the system tray (or in the \"Quorvel status\" window where there is no tray), "
    "choose Settings, switch Messages off and then on, and pick chat.db in the dialog that opens.";

std::string MessagesAccessError::headlessHandOver(const std::string& defaultsFile) {
    return "This headless run has no window to pick it in: stop Quorvel, set \"messages.databaseBookmark\" "
           "in " +
           defaultsFile +
           " to {\"data\": \"<Base64 of {\"device\": 0, \"inode\": 0, \"path\": "
           "\"/absolute/path/to/chat.db\"}>\"} "
           "(the README's \"The Messages database in a headless run\" has a script that does it) and start "
           "Quorvel again.";
}

MessagesAccessError MessagesAccessError::bookmarkUnusable(const std::string& reason,
                                                          const std::string& handOver) {
    return {Case::bookmarkUnusable, reason,
            "Quorvel's link to the Messages database no longer works (" + reason + "). " + handOver};
}

MessagesAccessError MessagesAccessError::databaseUnreadable(const std::string& path,
                                                            const std::string& handOver) {
    return {Case::databaseUnreadable, path,
            "The system would not let Quorvel open the Messages database at " + path + ". " + handOver};
}

MessagesAccessError MessagesAccessError::noSuchConversation(const std::string& id) {
    return {Case::noSuchConversation, id,
            "No conversation has the id \"" + id + "\". Ids come from messages_conversations."};
}

MessagesAccessError MessagesAccessError::queryFailed(const std::string& message) {
    return {Case::queryFailed, message, "The Messages database could not be read: " + message};
}

MessagesAccessError MessagesAccessError::noDatabaseChosen(const std::string& handOver) {
    return {
        Case::noDatabaseChosen, {}, "Quorvel has not been given the Messages database to read. " + handOver};
}

} // namespace quorvel
