/*
 * Turns what the adapter returns into JSON text for the notes tools. Each call goes straight to
 * the adapter and its result is wrapped in a response type and encoded with the time zone current
 * at that moment. Adapter errors pass through uncaught.
 */
#include "QuorvelApp/Notes/NotesService.h"

#include "QuorvelCore/Encoding/ResponseEncoding.h"
#include "QuorvelCore/Notes/NotesResponses.h"
#include "QuorvelCore/Support/UnicodeText.h"

#include <algorithm>

namespace quorvel {

NotesService::NotesService(std::shared_ptr<NotesAdapter> adapter)
    : adapter_(std::move(adapter)) {}

std::string NotesService::listJSON() {
    std::vector<NoteListing> notes = adapter_->listNotes();
    std::stable_sort(notes.begin(), notes.end(), [](const NoteListing& a, const NoteListing& b) {
        const int byName = unicode::compareText(a.name, b.name);
        // Equal names fall back to the id: ("Ideas", "b"), ("Ideas", "a") comes out as a, b
        // whatever order the adapter gave.
        return byName != 0 ? byName < 0 : unicode::compareText(a.id, b.id) < 0;
    });
    return ResponseEncoding::encode(NotesListResponse(std::move(notes)), TimeZone::current());
}

std::string NotesService::readJSON(const std::string& id) {
    return ResponseEncoding::encode(NoteReadResponse{adapter_->readNote(id)}, TimeZone::current());
}

std::string NotesService::createJSON(const NoteDraft& draft) {
    return ResponseEncoding::encode(NoteCreatedResponse{adapter_->createNote(draft)}, TimeZone::current());
}

} // namespace quorvel
