#pragma once

#include "QuorvelApp/Notes/NotesAdapter.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

namespace quorvel {

/// The notes adapter of fake runs: the notes of "notes/notes.json", plus the notes created since, kept in
/// memory for the life of the process. Every note lies in one folder, "Notes", the default. One instance
/// serves every session; operations run one at a time.
class FixtureNotesAdapter final : public NotesAdapter {
public:
    static constexpr const char* createdIdPrefix = "note-created-";
    static constexpr const char* defaultFolder = "Notes";

    /// Reads the notes file under `fixtureDirectory`; throws `FixtureError`.
    explicit FixtureNotesAdapter(const std::filesystem::path& fixtureDirectory);

    /// Every stored note's id and name, in stored order.
    std::vector<NoteListing> listNotes() override;
    /// The first stored note with that id; `noSuchNote` when none has it.
    NoteSummary readNote(const std::string& id) override;
    /// Appends a note with the id "note-created-N" and the draft's title and body, unchanged;
    /// `noSuchFolder` when the draft names a folder other than "Notes" (nothing is stored then).
    NoteListing createNote(const NoteDraft& draft) override;

private:
    std::mutex mutex_;
    std::vector<NoteSummary> all_;
    std::int64_t createdCount_ = 0;
};

} // namespace quorvel
