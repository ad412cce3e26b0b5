#include "QuorvelApp/Fixtures/FixtureNotesAdapter.h"

#include "QuorvelApp/Fixtures/FixtureLoader.h"
#include "QuorvelApp/Fixtures/FixtureText.h"
#include "QuorvelCore/Notes/NotesAccessError.h"
#include "QuorvelCore/Support/AnswerMeter.h"

#include <string>

namespace quorvel {

FixtureNotesAdapter::FixtureNotesAdapter(const std::filesystem::path& fixtureDirectory)
    : all_(loadFixture<std::vector<NoteSummary>>(fixtureDirectory, "notes", "notes.json")) {}

std::vector<NoteListing> FixtureNotesAdapter::listNotes() {
    std::lock_guard lock(mutex_);
    std::vector<NoteListing> listings;
    listings.reserve(all_.size());
    for (const NoteSummary& note : all_) {
        listings.push_back(NoteListing{note.id, note.name});
    }
    return listings;
}

NoteSummary FixtureNotesAdapter::readNote(const std::string& id) {
    const auto find = [&]() -> const NoteSummary& {
        for (const NoteSummary& note : all_) {
            if (FixtureText::same(note.id, id)) {
                return note;
            }
        }
        throw NotesAccessError::noSuchNote(id);
    };
    std::size_t size = 0;
    {
        std::lock_guard lock(mutex_);
        size = find().body.size();
    }
    // The copy and the text that writes it out again are the answer's largest parts: the meter says first
    // whether both may be made. It may wait for its turn, so never with the notes held: other reads and
    // writes go on meanwhile. Notes are only added.
    AnswerMeter::copies(size); // may unwind: the answer parks or stops
    std::lock_guard lock(mutex_);
    return find();
}

NoteListing FixtureNotesAdapter::createNote(const NoteDraft& draft) {
    if (draft.folder && !FixtureText::same(*draft.folder, defaultFolder)) {
        throw NotesAccessError::noSuchFolder(*draft.folder);
    }
    std::lock_guard lock(mutex_);
    ++createdCount_;
    NoteSummary note{createdIdPrefix + std::to_string(createdCount_), draft.title, draft.body};
    all_.push_back(note);
    return NoteListing{note.id, note.name};
}

} // namespace quorvel
