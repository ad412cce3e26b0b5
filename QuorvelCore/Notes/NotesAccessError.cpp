#include "QuorvelCore/Notes/NotesAccessError.h"

#include "QuorvelCore/Support/SystemReach.h"

namespace quorvel {

NotesAccessError::NotesAccessError(Case kind, std::string detail, std::string message)
    : CaseError(kind, std::move(detail), std::move(message)) {}

NotesAccessError NotesAccessError::noSuchNote(std::string id) {
    std::string message = "No note has the id \"" + id + "\". Ids come from notes_list results.";
    return NotesAccessError(Case::noSuchNote, std::move(id), std::move(message));
}

NotesAccessError NotesAccessError::noSuchFolder(std::string folder) {
    std::string message =
        "There is no Notes folder named \"" + folder + "\". Leave the folder out to use the default folder.";
    return NotesAccessError(Case::noSuchFolder, std::move(folder), std::move(message));
}

NotesAccessError NotesAccessError::scriptFailed(std::string detail) {
    std::string message = "Notes could not be reached: " + detail;
    return NotesAccessError(Case::scriptFailed, std::move(detail), std::move(message));
}

NotesAccessError NotesAccessError::automationDenied() {
    return NotesAccessError(Case::automationDenied, {},
                            "Quorvel is not allowed to control Notes. " + SystemReach::askAgain("Notes") +
                                " Then try again.");
}

NotesAccessError NotesAccessError::unreachable() {
    return NotesAccessError(Case::unreachable, {}, SystemReach::cannotReach("Notes"));
}

} // namespace quorvel
