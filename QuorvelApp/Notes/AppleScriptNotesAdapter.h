#pragma once

#include "Platform/Scripting/ScriptRunner.h"
#include "QuorvelApp/Notes/NotesAdapter.h"
#include "QuorvelCore/Support/MainQueue.h"

#include <memory>
#include <optional>
#include <string>

namespace quorvel {

/// The notes adapter that drives the Notes application with one script per operation. Scripts run on the main
/// queue, one after another; the calling thread blocks until its script has answered, so it must never be the
/// main queue's own thread. Failures are `NotesAccessError`s.
class AppleScriptNotesAdapter final : public NotesAdapter {
public:
    /// `mainQueue` must outlive the adapter.
    AppleScriptNotesAdapter(std::shared_ptr<platform::ScriptRunner> runner, MainQueue& mainQueue);

    /// What the platform object behind it says of this system.
    std::optional<std::string> unreachable() const override;
    std::vector<NoteListing> listNotes() override;
    NoteSummary readNote(const std::string& id) override;
    NoteListing createNote(const NoteDraft& draft) override;

private:
    /// Runs `source` on the main queue and returns its reply, or throws the error it ended with.
    platform::ScriptDescriptor run(std::string source);

    const std::shared_ptr<platform::ScriptRunner> runner_;
    MainQueue& mainQueue_;
};

} // namespace quorvel
