#pragma once

#include "QuorvelCore/Notes/NoteDraft.h"
#include "QuorvelCore/Notes/NoteSummary.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// Where the notes service finds and creates notes. Implementations are safe to call from several threads at
/// once.
class NotesAdapter {
public:
    virtual ~NotesAdapter() = default;
    /// Why this system gives no way to reach the app, in the words its tools answer with; nothing when it may
    /// be reached. Quick, and safe to call from any thread.
    virtual std::optional<std::string> unreachable() const { return std::nullopt; }
    /// Every note with its id and name, in any order.
    virtual std::vector<NoteListing> listNotes() = 0;
    /// The note with `id`; throws when there is none.
    virtual NoteSummary readNote(const std::string& id) = 0;
    /// Creates the note and returns its id and name as saved; throws when the named folder does not exist.
    virtual NoteListing createNote(const NoteDraft& draft) = 0;
};

} // namespace quorvel
