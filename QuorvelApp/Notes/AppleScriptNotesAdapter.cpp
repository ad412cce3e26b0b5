// The notes adapter that drives the Notes application with one script per operation.
#include "QuorvelApp/Notes/AppleScriptNotesAdapter.h"

#include "QuorvelCore/Notes/NoteScripts.h"
#include "QuorvelCore/Notes/NotesAccessError.h"

#include <future>

namespace quorvel {

namespace {

/// The error number of a refused Apple event (the user has not allowed the automation).
constexpr std::int64_t automationRefused = -1743;

// Used when a script ran without error but its reply lacks the expected items, which keeps this
// case apart from errors the script itself reports.
const std::string unexpectedShape = "unexpected reply shape";

/// The text of the item at a 1-based position of a list reply, when it is there and is text.
const std::string* textAt(const platform::ScriptDescriptor& reply, std::int64_t position) {
    const platform::ScriptDescriptor* item = reply.itemAt(position);
    // The pointer leads to the item's own text, not a copy, so callers keep the reply in a local
    // until they have copied what they need.
    return item != nullptr && item->stringValue ? &*item->stringValue : nullptr;
}

// A script answers with one plain text instead of a list when its note or folder is missing. A
// reply without text never matches.
bool isSentinel(const platform::ScriptDescriptor& reply, std::string_view sentinel) {
    return reply.stringValue && *reply.stringValue == sentinel;
}

} // namespace

AppleScriptNotesAdapter::AppleScriptNotesAdapter(std::shared_ptr<platform::ScriptRunner> runner,
                                                 MainQueue& mainQueue)
    : runner_(std::move(runner))
    , mainQueue_(mainQueue) {}

platform::ScriptDescriptor AppleScriptNotesAdapter::run(std::string source) {
    if (!runner_->reachable()) {
        throw NotesAccessError::unreachable();
    }
    // Shared by this frame and the queued closure: the waiting thread may wake and return while
    // `set_value` is still finishing, and the promise must survive that.
    auto outcome = std::make_shared<std::promise<platform::ScriptOutcome>>();
    std::future<platform::ScriptOutcome> answered = outcome->get_future();
    mainQueue_.post([runner = runner_, source = std::move(source), outcome] {
        try {
            outcome->set_value(runner->run(source));
        } catch (...) {
            // Carries an exception from the runner over to the waiting thread, where `get()`
            // rethrows it, instead of letting it escape into the main queue.
            outcome->set_exception(std::current_exception());
        }
    });
    platform::ScriptOutcome result = answered.get();
    switch (result.kind) {
    case platform::ScriptOutcome::Kind::compileFailure:
        throw NotesAccessError::scriptFailed("script failed to compile");
    case platform::ScriptOutcome::Kind::failure:
        // Tested before the message, because a refusal may carry a message too and would then
        // surface as an ordinary script failure.
        if (result.error.number && *result.error.number == automationRefused) {
            throw NotesAccessError::automationDenied();
        }
        if (result.error.message) {
            throw NotesAccessError::scriptFailed(*result.error.message);
        }
        // Without a message the number has to do: -1728 gives "AppleScript error -1728", no number
        // gives "AppleScript error unknown".
        throw NotesAccessError::scriptFailed(
            "AppleScript error " +
            (result.error.number ? std::to_string(*result.error.number) : std::string("unknown")));
    case platform::ScriptOutcome::Kind::reply:
        break;
    }
    // `reply` is a member of the local, so a plain return would copy it.
    return std::move(result.reply);
}

std::vector<NoteListing> AppleScriptNotesAdapter::listNotes() {
    const platform::ScriptDescriptor reply = run(NoteScripts::listSource());
    const platform::ScriptDescriptor* ids = reply.itemAt(1);
    const platform::ScriptDescriptor* names = reply.itemAt(2);
    // The reply is two parallel lists, ids then names, paired by position. Unequal lengths would
    // pair ids with the wrong names, so the whole reply is rejected; two empty lists give no
    // notes.
    if (ids == nullptr || names == nullptr || ids->numberOfItems() != names->numberOfItems()) {
        throw NotesAccessError::scriptFailed(unexpectedShape);
    }
    std::vector<NoteListing> notes;
    for (std::int64_t position = 1; position <= ids->numberOfItems(); ++position) {
        const std::string* id = textAt(*ids, position);
        const std::string* name = textAt(*names, position);
        // A pair with a non-text half is skipped and the rest kept: if the second of three names
        // is not text, notes 1 and 3 are returned.
        if (id != nullptr && name != nullptr) {
            notes.push_back(NoteListing{*id, *name});
        }
    }
    return notes;
}

NoteSummary AppleScriptNotesAdapter::readNote(const std::string& id) {
    const platform::ScriptDescriptor reply = run(NoteScripts::readSource(id));
    // Must precede the list checks: a plain text reply would otherwise be reported as an
    // unexpected shape.
    if (isSentinel(reply, NoteScripts::missingNoteSentinel)) {
        throw NotesAccessError::noSuchNote(id);
    }
    const std::string* name = textAt(reply, 1);
    const std::string* body = textAt(reply, 2);
    if (name == nullptr || body == nullptr) {
        throw NotesAccessError::scriptFailed(unexpectedShape);
    }
    // The script replies with name and body only; the id is the caller's.
    return NoteSummary{id, *name, *body};
}

NoteListing AppleScriptNotesAdapter::createNote(const NoteDraft& draft) {
    const platform::ScriptDescriptor reply = run(NoteScripts::createSource(draft));
    if (isSentinel(reply, NoteScripts::missingFolderSentinel)) {
        throw NotesAccessError::noSuchFolder(draft.folder.value_or(""));
    }
    const std::string* id = textAt(reply, 1);
    const std::string* name = textAt(reply, 2);
    if (id == nullptr || name == nullptr) {
        throw NotesAccessError::scriptFailed(unexpectedShape);
    }
    return NoteListing{*id, *name};
}

std::optional<std::string> AppleScriptNotesAdapter::unreachable() const {
    if (runner_->reachable()) {
        return std::nullopt;
    }
    // Takes the words from the same error that `run()` throws, so both ways of finding out read
    // alike.
    return NotesAccessError::unreachable().what();
}

} // namespace quorvel
