#pragma once

#include "QuorvelApp/Notes/NotesAdapter.h"

#include <memory>
#include <optional>
#include <string>

namespace quorvel {

/// The JSON layer of the notes tools. Keeps no state of its own; safe to call from several threads at once.
class NotesService {
public:
    explicit NotesService(std::shared_ptr<NotesAdapter> adapter);

    /// Every note, sorted by name and then id (text order, stable).
    std::string listJSON();
    /// The whole note with `id`.
    std::string readJSON(const std::string& id);
    /// Creates the note and answers with its id and name.
    std::string createJSON(const NoteDraft& draft);

    /// Why this system gives no way to reach the app; nothing when it may be reached.
    std::optional<std::string> unreachable() const { return adapter_->unreachable(); }

private:
    std::shared_ptr<NotesAdapter> adapter_;
};

} // namespace quorvel
