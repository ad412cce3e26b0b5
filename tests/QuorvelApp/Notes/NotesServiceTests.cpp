// The JSON layer of the notes tools over a scripted adapter.
#include "QuorvelApp/Notes/NotesService.h"
#include "QuorvelCore/Notes/NotesAccessError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

/// Answers from fixed values and records what it was asked.
class CannedNotesAdapter final : public NotesAdapter {
public:
    std::vector<NoteListing> listings;
    // While set, listing, reading and creating all throw a copy of it; a test may replace it
    // between calls.
    std::optional<NotesAccessError> failure;
    std::vector<std::string> readIDs;
    std::vector<NoteDraft> drafts;

    std::vector<NoteListing> listNotes() override {
        throwIfFailing();
        return listings;
    }
    NoteSummary readNote(const std::string& id) override {
        // Recorded before the failure check, so a call that then throws still shows up in the
        // record.
        readIDs.push_back(id);
        throwIfFailing();
        return NoteSummary{id, "Name of " + id, "line 1\nline 2"};
    }
    NoteListing createNote(const NoteDraft& draft) override {
        drafts.push_back(draft);
        throwIfFailing();
        return NoteListing{"new-id", draft.title};
    }

private:
    void throwIfFailing() {
        if (failure) {
            throw *failure;
        }
    }
};

// Turns a list reply into (name, id) pairs in reply order, so tests can compare the order
// directly. A missing key makes at() throw, which fails the calling test.
std::vector<std::pair<std::string, std::string>> listed(const std::string& text) {
    const auto json = nlohmann::json::parse(text);
    std::vector<std::pair<std::string, std::string>> notes;
    for (const auto& n : json.at("notes")) {
        notes.emplace_back(n.at("name").get<std::string>(), n.at("id").get<std::string>());
    }
    // Checked here so that each test using this helper also proves that the count matches the
    // array.
    EXPECT_EQ(json.at("count").get<std::size_t>(), notes.size());
    return notes;
}

class NotesServiceTest : public ::testing::Test {
protected:
    // Declared before service, which is built from it; the test keeps its own pointer to script
    // answers and read the records.
    std::shared_ptr<CannedNotesAdapter> adapter = std::make_shared<CannedNotesAdapter>();
    NotesService service{adapter};
};

TEST_F(NotesServiceTest, ListsNothing) {
    // Compares the exact text: two-space indent, keys in alphabetical order, and an empty array
    // rather than null when there are no notes.
    EXPECT_EQ(service.listJSON(), "{\n  \"count\": 0,\n  \"notes\": []\n}");
}

// The first case shows that letter case counts: "B" (0x42) comes before "a" (0x61), which comes
// before "b". The second has three equal names, so the ids a, m, z set the order.
TEST_F(NotesServiceTest, SortsByNameThenIdStably) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::vector<NoteListing> given;
        Pairs expected; // (name, id)
    };
    // The same visible word in two encodings: é as the single code point U+00E9, and as a plain e
    // followed by the combining accent U+0301.
    const std::string composed = "Caf\xC3\xA9";
    const std::string decomposed = "Cafe\xCC\x81";
    const Case cases[] = {
        {{{"1", "b"}, {"2", "B"}, {"3", "a"}}, {{"B", "2"}, {"a", "3"}, {"b", "1"}}},
        {{{"z", "Same"}, {"m", "Same"}, {"a", "Same"}}, {{"Same", "a"}, {"Same", "m"}, {"Same", "z"}}},
        // Canonically equivalent names are equal, so the ids decide.
        {{{"2", composed}, {"1", decomposed}}, {{decomposed, "1"}, {composed, "2"}}},
    };
    for (const Case& c : cases) {
        adapter->listings = c.given;
        EXPECT_EQ(listed(service.listJSON()), c.expected);
    }
}

// With name and id both equal the sort has nothing left to compare, so it must be stable.
// Comparing raw bytes would fail here: 0x65 sorts before 0xC3 and would swap the first two notes.
TEST_F(NotesServiceTest, EqualNameAndIdKeepTheAdaptersOrder) {
    // Distinguishable only by the form of their (equivalent) text, which the encoder keeps as given.
    adapter->listings = {{"id", "x\xC3\xA9"}, {"id", "xe\xCC\x81"}, {"id", "A"}};
    EXPECT_EQ(listed(service.listJSON()), (std::vector<std::pair<std::string, std::string>>{
                                              {"A", "id"}, {"x\xC3\xA9", "id"}, {"xe\xCC\x81", "id"}}));
    // The same two notes the other way round come back the other way round, so the order is the
    // adapter's and not a hidden tie-break.
    adapter->listings = {{"id", "xe\xCC\x81"}, {"id", "x\xC3\xA9"}};
    EXPECT_EQ(listed(service.listJSON()),
              (std::vector<std::pair<std::string, std::string>>{{"xe\xCC\x81", "id"}, {"x\xC3\xA9", "id"}}));
}

TEST_F(NotesServiceTest, ReadsOneNote) {
    // The line break in the body must appear escaped inside the JSON string, while the slash in
    // the id stays as it is.
    EXPECT_EQ(service.readJSON("n/1"),
              "{\n  \"note\": {\n    \"body\": \"line 1\\nline 2\",\n    \"id\": \"n/1\",\n"
              "    \"name\": \"Name of n/1\"\n  }\n}");
    EXPECT_EQ(adapter->readIDs, std::vector<std::string>{"n/1"});
}

TEST_F(NotesServiceTest, CreatesWithTheDraftUnchanged) {
    const NoteDraft draft{"Title", "Body", std::string("Folder")};
    EXPECT_EQ(service.createJSON(draft),
              "{\n  \"created\": {\n    \"id\": \"new-id\",\n    \"name\": \"Title\"\n  }\n}");
    // The adapter records the draft it received, so this compares all that NoteDraft equality
    // covers, not just the title echoed in the reply.
    EXPECT_EQ(adapter->drafts, std::vector<NoteDraft>{draft});
}

TEST_F(NotesServiceTest, PassesAdapterErrorsOnUnchanged) {
    adapter->failure = NotesAccessError::noSuchNote("gone");
    EXPECT_THROW(
        {
            try {
                // The inner catch checks the message and throws again, so that the outer
                // EXPECT_THROW can check the type. If nothing were thrown, the outer check would
                // fail.
                service.readJSON("gone");
            } catch (const NotesAccessError& error) {
                EXPECT_STREQ(error.what(), "No note has the id \"gone\". Ids come from notes_list results.");
                throw;
            }
        },
        NotesAccessError);
    adapter->failure = NotesAccessError::noSuchFolder("Work");
    EXPECT_THROW(service.createJSON(NoteDraft{"T", "B", std::string("Work")}), NotesAccessError);
    // The failure set for creating is still in place, so listing meets it too and must let it
    // through.
    EXPECT_THROW(service.listJSON(), NotesAccessError);
}

} // namespace
} // namespace quorvel
