#pragma once

#include "QuorvelCore/Support/Error.h"

#include <string>

namespace quorvel {

/// Why the Notes application could not answer; `what()` is the sentence the user reads.
class NotesAccessError : public Error {
public:
    enum class Case { noSuchNote, noSuchFolder, scriptFailed, automationDenied };

    /// No note has the id.
    static NotesAccessError noSuchNote(std::string id);
    /// No folder has the name (empty when the draft named none).
    static NotesAccessError noSuchFolder(std::string folder);
    /// The script could not be run or its reply could not be read.
    static NotesAccessError scriptFailed(std::string detail);
    /// The user has not allowed Quorvel to control Notes.
    static NotesAccessError automationDenied();

    Case errorCase() const { return case_; }
    /// The id, the folder name or the failure detail; empty for `automationDenied`.
    const std::string& detail() const { return detail_; }

private:
    NotesAccessError(Case errorCase, std::string detail, std::string message);
    Case case_;
    std::string detail_;
};

} // namespace quorvel
