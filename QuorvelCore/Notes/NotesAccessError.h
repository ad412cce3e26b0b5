#pragma once

#include "QuorvelCore/Support/CaseError.h"

#include <string>

namespace quorvel {

enum class NotesAccessCase { noSuchNote, noSuchFolder, scriptFailed, automationDenied, unreachable };

/// Why the Notes application could not answer; `what()` is the sentence the user reads.
/// `detail()`: the id, the folder name or the failure detail; empty for `automationDenied` and `unreachable`.
class NotesAccessError : public CaseError<NotesAccessCase> {
public:
    /// No note has the id.
    static NotesAccessError noSuchNote(std::string id);
    /// No folder has the name (empty when the draft named none).
    static NotesAccessError noSuchFolder(std::string folder);
    /// The script could not be run or its reply could not be read.
    static NotesAccessError scriptFailed(std::string detail);
    /// The user has not allowed Quorvel to control Notes.
    static NotesAccessError automationDenied();
    /// This system has no Notes application Quorvel can reach.
    static NotesAccessError unreachable();

private:
    NotesAccessError(Case kind, std::string detail, std::string message);
};

} // namespace quorvel
