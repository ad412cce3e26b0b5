/*
 * Checks the Notes adapter without running AppleScript. A test queues replies in a recording
 * runner, calls the adapter, and then compares both the parsed result and the exact script source
 * that was sent. The adapter hands its scripts to a main queue, here a test double with a known
 * thread, so the tests can also check where scripts ran. Replies must be queued before the call
 * that consumes them.
 */
#include "QuorvelApp/Notes/AppleScriptNotesAdapter.h"

#include "DrainingMainQueue.h"
#include "Platform/Scripting/RecordingScriptRunner.h"
#include "QuorvelCore/Notes/NotesAccessError.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace quorvel {
namespace {

using platform::ScriptDescriptor;
using platform::ScriptError;
using platform::ScriptOutcome;

// Builds a list descriptor with one text item per string, the form in which these tests give ids,
// names and note fields.
ScriptDescriptor texts(std::vector<std::string> values) {
    std::vector<ScriptDescriptor> items;
    for (auto& v : values) {
        items.push_back(ScriptDescriptor::text(std::move(v)));
    }
    return ScriptDescriptor::list(std::move(items));
}

ScriptOutcome reply(ScriptDescriptor descriptor) {
    return ScriptOutcome::replied(std::move(descriptor));
}

/// Records the thread each script ran on, then answers like the recording runner.
class ThreadNotingRunner final : public platform::ScriptRunner {
public:
    platform::RecordingScriptRunner recorder;
    std::vector<std::thread::id> threads;

    ScriptOutcome run(const std::string& source) override {
        threads.push_back(std::this_thread::get_id());
        return recorder.run(source);
    }
};

class AppleScriptNotesAdapterTest : public ::testing::Test {
protected:
    // Each call to the adapter takes one queued outcome, in the order they were added.
    void answer(ScriptOutcome outcome) { runner->recorder.enqueue(std::move(outcome)); }
    std::vector<std::string> sources() const { return runner->recorder.sources(); }

    /// Runs `body` and returns the text of the `NotesAccessError` it throws.
    template <typename Body> std::string errorOf(Body body) {
        try {
            body();
        } catch (const NotesAccessError& error) {
            return error.what();
        }
        return "(no error)";
    }

    // The queue and the runner are declared before the adapter because the adapter is built from
    // them, and they outlive it.
    testing::DrainingMainQueue mainQueue;
    std::shared_ptr<ThreadNotingRunner> runner = std::make_shared<ThreadNotingRunner>();
    AppleScriptNotesAdapter adapter{runner, mainQueue};
};

TEST_F(AppleScriptNotesAdapterTest, ListsByPositionInNotesOrder) {
    // The reply is two parallel lists, so the first id belongs to the first name: "id-2" goes with
    // "Zeta". The order of the reply is kept and not sorted.
    answer(reply(ScriptDescriptor::list({texts({"id-2", "id-1", "id-3"}), texts({"Zeta", "alpha", "Mid"})})));
    EXPECT_EQ(adapter.listNotes(),
              (std::vector<NoteListing>{{"id-2", "Zeta"}, {"id-1", "alpha"}, {"id-3", "Mid"}}));
    EXPECT_EQ(sources(), std::vector<std::string>{"tell application \"Notes\"\n"
                                                  "    get {id of every note, name of every note}\n"
                                                  "end tell"});
}

TEST_F(AppleScriptNotesAdapterTest, SkipsPositionsThatAreNotTextOnBothSides) {
    ScriptDescriptor ids = texts({"a", "b", "c"});
    // Position 1 loses its id and position 2 its name, so only "a" with "A" remains. Filtering
    // each list on its own first would wrongly pair "c" with "B".
    ids.items[1] = ScriptDescriptor::other();
    ScriptDescriptor names = texts({"A", "B", "C"});
    names.items[2] = ScriptDescriptor::other();
    answer(reply(ScriptDescriptor::list({ids, names})));
    EXPECT_EQ(adapter.listNotes(), (std::vector<NoteListing>{{"a", "A"}}));

    // Two empty lists are a valid answer meaning no notes, unlike the empty outer list in the next
    // test, which is an error.
    answer(reply(ScriptDescriptor::list({texts({}), texts({})})));
    EXPECT_TRUE(adapter.listNotes().empty());
}

TEST_F(AppleScriptNotesAdapterTest, ListRepliesOfTheWrongShape) {
    const ScriptDescriptor shapes[] = {
        ScriptDescriptor::list({texts({"a", "b"}), texts({"A"})}), // lists of different lengths
        ScriptDescriptor::list({texts({"a"})}),                    // the names are missing
        ScriptDescriptor::list({}),
        ScriptDescriptor::text("not a list"),
    };
    for (const ScriptDescriptor& shape : shapes) {
        // Lists of unequal length are refused as a whole, because nothing tells which name is
        // missing.
        answer(reply(shape));
        EXPECT_EQ(errorOf([&] { adapter.listNotes(); }),
                  "Notes could not be reached: unexpected reply shape");
    }
}

TEST_F(AppleScriptNotesAdapterTest, ReadsANoteWithTheIdAsAsked) {
    answer(reply(texts({"Shopping", "eggs\nmilk \"2%\""})));
    const std::string id = "x-coredata://4F/ICNote/p12";
    // The reply carries only the name and the text, so the id in the summary is the one passed in.
    // Quotes and line breaks in the text arrive unchanged.
    EXPECT_EQ(adapter.readNote(id), (NoteSummary{id, "Shopping", "eggs\nmilk \"2%\""}));
    EXPECT_EQ(
        sources(),
        std::vector<std::string>{
            "tell application \"Notes\"\n"
            "    if not (exists note id \"x-coredata://4F/ICNote/p12\") then return \"quorvel-missing\"\n"
            "    get {name of note id \"x-coredata://4F/ICNote/p12\", plaintext of note id "
            "\"x-coredata://4F/ICNote/p12\"}\n"
            "end tell"});
}

TEST_F(AppleScriptNotesAdapterTest, AHostileIdStaysInsideItsLiteral) {
    answer(reply(ScriptDescriptor::text("quorvel-missing")));
    // The id is a backslash, a quote, some script and a final quote. Both characters must be
    // escaped: escaping only the quote would turn the opening pair into an escaped backslash
    // followed by a quote that closes the literal.
    const std::string id = "\\\" & quit & \"";
    // The error shows the id as the caller gave it, without the escaping used in the script.
    EXPECT_EQ(errorOf([&] { adapter.readNote(id); }),
              "No note has the id \"\\\" & quit & \"\". Ids come from notes_list results.");
    ASSERT_EQ(sources().size(), 1u);
    EXPECT_NE(sources()[0].find("exists note id \"\\\\\\\" & quit & \\\"\")"), std::string::npos)
        << sources()[0];
}

TEST_F(AppleScriptNotesAdapterTest, ReadRepliesOfTheWrongShape) {
    // The marker for a missing note has to match exactly: "quorvel-missing!" with its extra
    // character counts as an unexpected reply. A list needs two items, both text.
    const ScriptDescriptor shapes[] = {
        texts({"only a name"}), ScriptDescriptor::text("quorvel-missing!"),
        ScriptDescriptor::list({ScriptDescriptor::text("n"), ScriptDescriptor::other()})};
    for (const ScriptDescriptor& shape : shapes) {
        answer(reply(shape));
        EXPECT_EQ(errorOf([&] { adapter.readNote("id"); }),
                  "Notes could not be reached: unexpected reply shape");
    }
}

TEST_F(AppleScriptNotesAdapterTest, CreatesInTheDefaultFolder) {
    answer(reply(texts({"x-coredata://new", "Tom & Jerry"})));
    // The body splits at line breaks into four lines, the second and the last empty, and an empty
    // line becomes a div holding a br. The characters &, < and > are escaped for HTML, then quotes
    // and backslashes for the AppleScript literal.
    const NoteDraft draft{"Tom & Jerry", "<b>line</b>\n\n\"quoted\" \\ end\n", std::nullopt};
    EXPECT_EQ(adapter.createNote(draft), (NoteListing{"x-coredata://new", "Tom & Jerry"}));
    EXPECT_EQ(sources(),
              std::vector<std::string>{
                  "tell application \"Notes\"\n"
                  "    set theNote to make new note with properties {body:\"<div><h1>Tom &amp; "
                  "Jerry</h1></div><div>&lt;b&gt;line&lt;/b&gt;</div><div><br></div><div>\\\"quoted\\\" "
                  "\\\\ end</div><div><br></div>\"}\n"
                  "    get {id of theNote as text, name of theNote as text}\n"
                  "end tell"});
}

TEST_F(AppleScriptNotesAdapterTest, CreatesInANamedFolder) {
    answer(reply(texts({"id-9", "Plan"})));
    // The folder name goes into the script as a plain literal, so it gets quote escaping but no
    // HTML escaping. The existence check precedes the make command, so a missing folder leaves no
    // note behind.
    EXPECT_EQ(adapter.createNote(NoteDraft{"Plan", "step", std::string("Work \"Q2\"")}),
              (NoteListing{"id-9", "Plan"}));
    EXPECT_EQ(sources(),
              std::vector<std::string>{
                  "tell application \"Notes\"\n"
                  "        if not (exists folder \"Work \\\"Q2\\\"\") then return \"quorvel-no-folder\"\n"
                  "    set theNote to make new note at folder \"Work \\\"Q2\\\"\" with properties "
                  "{body:\"<div><h1>Plan</h1></div><div>step</div>\"}\n"
                  "    get {id of theNote as text, name of theNote as text}\n"
                  "end tell"});
}

TEST_F(AppleScriptNotesAdapterTest, AMissingFolderNamesTheFolder) {
    answer(reply(ScriptDescriptor::text("quorvel-no-folder")));
    EXPECT_EQ(errorOf([&] {
                  adapter.createNote(NoteDraft{"T", "B", std::string("Archive")});
              }),
              "There is no Notes folder named \"Archive\". Leave the folder out to use the default folder.");
    // A draft without a folder does not send the check, but if the marker comes back anyway the
    // message is built with an empty name.
    answer(reply(ScriptDescriptor::text("quorvel-no-folder")));
    EXPECT_EQ(errorOf([&] {
                  adapter.createNote(NoteDraft{"T", "B", std::nullopt});
              }),
              "There is no Notes folder named \"\". Leave the folder out to use the default folder.");
    answer(reply(texts({"id-only"})));
    EXPECT_EQ(errorOf([&] {
                  adapter.createNote(NoteDraft{"T", "B", std::nullopt});
              }),
              "Notes could not be reached: unexpected reply shape");
}

TEST_F(AppleScriptNotesAdapterTest, ScriptFailures) {
    struct Case {
        ScriptOutcome outcome;
        std::string text;
    };
    // Taken from the error class so that the table checks the mapping and not the wording.
    const std::string denied = NotesAccessError::automationDenied().what();
    // Error -1743 becomes the denied message with or without a text. Otherwise the script's own
    // text is used when present, even if empty, then the number, then "unknown".
    const Case cases[] = {
        {ScriptOutcome::compileFailure(), "Notes could not be reached: script failed to compile"},
        {ScriptOutcome::failure(
             ScriptError{-1743, std::string("Not authorized to send Apple events to Notes.")}),
         denied},
        {ScriptOutcome::failure(ScriptError{-1743, std::nullopt}), denied},
        {ScriptOutcome::failure(ScriptError{-600, std::string("Application isn't running.")}),
         "Notes could not be reached: Application isn't running."},
        {ScriptOutcome::failure(ScriptError{-1728, std::nullopt}),
         "Notes could not be reached: AppleScript error -1728"},
        {ScriptOutcome::failure(ScriptError{std::nullopt, std::nullopt}),
         "Notes could not be reached: AppleScript error unknown"},
        {ScriptOutcome::failure(ScriptError{std::nullopt, std::string("")}), "Notes could not be reached: "},
    };
    for (const Case& c : cases) {
        // The outcome is queued again before each call because the previous call used it up. All
        // three operations must report a failure in the same words.
        answer(c.outcome);
        EXPECT_EQ(errorOf([&] { adapter.listNotes(); }), c.text);
        answer(c.outcome);
        EXPECT_EQ(errorOf([&] { adapter.readNote("id"); }), c.text);
        answer(c.outcome);
        EXPECT_EQ(errorOf([&] { adapter.createNote(NoteDraft{"T", "B", std::nullopt}); }), c.text);
    }
}

TEST_F(AppleScriptNotesAdapterTest, ScriptsRunOnTheMainQueueOneAfterAnother) {
    for (int i = 0; i < 8; ++i) {
        // The eight answers are identical because the order in which the calls reach the queue is
        // not fixed.
        answer(reply(ScriptDescriptor::list({texts({"id"}), texts({"name"})})));
    }
    std::vector<std::future<std::vector<NoteListing>>> calls;
    for (int i = 0; i < 8; ++i) {
        // The async policy forces a thread for each call; the default could defer them and run
        // them one by one on the test's thread.
        calls.push_back(std::async(std::launch::async, [&] { return adapter.listNotes(); }));
    }
    for (auto& call : calls) {
        EXPECT_EQ(call.get(), (std::vector<NoteListing>{{"id", "name"}}));
    }
    // All futures have been collected by now, so no script is still adding to the vector.
    ASSERT_EQ(runner->threads.size(), 8u);
    for (const auto& thread : runner->threads) {
        EXPECT_EQ(thread, mainQueue.threadID());
    }
}

TEST(AppleScriptNotesAdapterOnLinux, ReportsThatNotesCannotBeReached) {
    testing::DrainingMainQueue mainQueue;
    // This runner stands for a system without AppleScript. The error has its own full sentence
    // here, without the "could not be reached" prefix of script failures.
    AppleScriptNotesAdapter adapter(std::make_shared<platform::UnavailableScriptRunner>(), mainQueue);
    try {
        adapter.listNotes();
        // Reached only if listNotes returns, so a call that wrongly succeeds cannot pass the test.
        FAIL() << "expected unreachable";
    } catch (const NotesAccessError& error) {
        EXPECT_EQ(error.kind(), NotesAccessError::Case::unreachable);
        EXPECT_STREQ(error.what(), "Quorvel cannot reach Notes on this system.");
    }
}

} // namespace
} // namespace quorvel
