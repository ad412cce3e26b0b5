/*
 * Checks listing, reading and creating notes over a JSON file with two stored notes, and how a
 * read asks for room before it copies. Created notes join the stored ones in the same adapter and
 * can be read back by their new id. Two tests install a callback through AnswerMeter::Scope: one
 * makes a read wait while another thread uses the same adapter, the other refuses the read.
 */
#include "QuorvelApp/Fixtures/FixtureNotesAdapter.h"

#include "QuorvelApp/Fixtures/FixtureError.h"
#include "QuorvelApp/Fixtures/TemporaryFixtureFolder.h"
#include "QuorvelCore/Notes/NotesAccessError.h"
#include "QuorvelCore/Support/AnswerMeter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace quorvel {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using testing::TemporaryFixtureFolder;

class FixtureNotesAdapterTest : public ::testing::Test {
protected:
    FixtureNotesAdapterTest() {
        folder.write("notes", "notes.json", json::parse(R"([
            {"id": "n1", "name": "Groceries", "body": "<div>Eggs</div>\n<div>Flour</div>"},
            {"id": "n2", "name": "Ideas", "body": "Plain text"}
        ])"));
    }

    TemporaryFixtureFolder folder;
};

TEST_F(FixtureNotesAdapterTest, ListsAndReadsStoredNotes) {
    FixtureNotesAdapter adapter(folder.path());
    EXPECT_THAT(adapter.listNotes(), ElementsAre(NoteListing{"n1", "Groceries"}, NoteListing{"n2", "Ideas"}));
    EXPECT_EQ(adapter.readNote("n1"), (NoteSummary{"n1", "Groceries", "<div>Eggs</div>\n<div>Flour</div>"}));
}

TEST_F(FixtureNotesAdapterTest, AReadWaitingToBeMadeHoldsUpNoOtherRead) {
    FixtureNotesAdapter adapter(folder.path());
    // The first read's answer waits for its turn until the second read, on another thread, is done.
    std::promise<void> secondDone;
    // A shared future can be copied into the callback and waited on more than once; a plain one
    // cannot be copied.
    std::shared_future<void> done = secondDone.get_future().share();
    // Returning nothing lets the read go on; returning a text, as in the next test, stops it.
    const AnswerMeter::Grows waitsForTheSecond = [done](std::size_t) -> std::optional<std::string> {
        done.wait();
        return std::nullopt;
    };
    std::jthread first([&] {
        // Opened inside this thread, so the waiting callback applies to the first read. The second
        // thread opens no scope and must not wait.
        const AnswerMeter::Scope metered(&waitsForTheSecond);
        EXPECT_EQ(adapter.readNote("n1").name, "Groceries");
    });
    // A lock held by the first read while its callback waits would block both calls here, the read
    // and the creation.
    std::future<void> second = std::async(std::launch::async, [&] {
        EXPECT_EQ(adapter.readNote("n2").name, "Ideas");
        EXPECT_EQ(adapter.createNote(NoteDraft{"Meanwhile", ""}).id, "note-created-1");
    });
    // The limit of one minute turns a blocked read into a failure. EXPECT does not leave the test,
    // so the signal below is still given.
    EXPECT_EQ(second.wait_for(std::chrono::minutes(1)), std::future_status::ready)
        << "the second read waited for the first's turn";
    // Releases the first read. Without it the jthread, which joins when it is destroyed, would
    // keep the test from ending.
    secondDone.set_value();
}

TEST_F(FixtureNotesAdapterTest, AReadAsksForItsCopyAndItsTextBeforeItCopiesAnything) {
    FixtureNotesAdapter adapter(folder.path());
    std::vector<std::size_t> asked;
    const AnswerMeter::Grows refuses = [&asked](std::size_t bytes) -> std::optional<std::string> {
        asked.push_back(bytes);
        return "no room";
    };
    const AnswerMeter::Scope metered(&refuses);
    EXPECT_THROW(adapter.readNote("n2"), AnswerMeter::Stopped);
    const std::size_t body = std::string("Plain text").size();
    // The single entry shows that the read asked once and stopped at the refusal. "Plain text" has
    // 10 bytes, so it asked for 2 * 10 plus the framing; the note's name is not counted.
    EXPECT_EQ(asked, (std::vector<std::size_t>{2 * body + AnswerMeter::copyFraming}));
}

TEST_F(FixtureNotesAdapterTest, CreatedNotesGetRunningIdsInTheOneFolder) {
    FixtureNotesAdapter adapter(folder.path());
    // Naming the folder "Notes" and leaving the folder out, as the next call does, are both
    // accepted and share one running number.
    EXPECT_EQ(adapter.createNote(NoteDraft{"Trip", "Pack <b>boots</b>", "Notes"}),
              (NoteListing{"note-created-1", "Trip"}));
    EXPECT_EQ(adapter.createNote(NoteDraft{"Second", ""}), (NoteListing{"note-created-2", "Second"}));
    EXPECT_THAT(adapter.listNotes(),
                ElementsAre(NoteListing{"n1", "Groceries"}, NoteListing{"n2", "Ideas"},
                            NoteListing{"note-created-1", "Trip"}, NoteListing{"note-created-2", "Second"}));
    EXPECT_EQ(adapter.readNote("note-created-1"),
              (NoteSummary{"note-created-1", "Trip", "Pack <b>boots</b>"}));
}

TEST_F(FixtureNotesAdapterTest, CreatingInAFolderItDoesNotHaveIsRefusedAndStoresNothing) {
    FixtureNotesAdapter adapter(folder.path());
    // Folder names must match exactly: "notes" differs in case, and "Notes " has a trailing space.
    for (const std::string name : {"Nope", "notes", "Notes ", ""}) {
        try {
            adapter.createNote(NoteDraft{"Trip", "Boots", name});
            ADD_FAILURE() << "created in " << name;
        } catch (const NotesAccessError& error) {
            EXPECT_EQ(error.kind(), NotesAccessError::Case::noSuchFolder);
            EXPECT_EQ(error.detail(), name);
            EXPECT_EQ(std::string(error.what()), "There is no Notes folder named \"" + name +
                                                     "\". Leave the folder out to use the default folder.");
        }
    }
    EXPECT_THAT(adapter.listNotes(), ElementsAre(NoteListing{"n1", "Groceries"}, NoteListing{"n2", "Ideas"}));
    // The refused attempts used up no number, so the first note created still gets 1.
    EXPECT_EQ(adapter.createNote(NoteDraft{"Trip", "Boots"}).id, "note-created-1");
}

TEST_F(FixtureNotesAdapterTest, ReadingAnUnknownIdFails) {
    FixtureNotesAdapter adapter(folder.path());
    // "note-created-1" has the form of a created id, but this adapter has created nothing yet.
    for (const std::string id : {"n3", "N1", "note-created-1"}) {
        try {
            adapter.readNote(id);
            FAIL() << "read " << id;
        } catch (const NotesAccessError& error) {
            EXPECT_EQ(error.kind(), NotesAccessError::Case::noSuchNote);
            EXPECT_EQ(error.detail(), id);
            EXPECT_EQ(std::string(error.what()),
                      "No note has the id \"" + id + "\". Ids come from notes_list results.");
        }
    }
}

TEST(FixtureNotesAdapterLoadTest, NoteWithoutBodyIsUnreadable) {
    TemporaryFixtureFolder folder;
    folder.write("notes", "notes.json", json::parse(R"([{"id": "n1", "name": "N"}])"));
    // The constructor itself throws, so a note without a body is noticed before anything is listed
    // or read.
    EXPECT_THROW(FixtureNotesAdapter{folder.path()}, FixtureError);
}

} // namespace
} // namespace quorvel
