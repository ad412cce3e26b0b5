// The shortcuts adapter of fake runs over its fixture file.
#include "QuorvelApp/Fixtures/FixtureShortcutsAdapter.h"

#include "QuorvelApp/Fixtures/FixtureError.h"
#include "QuorvelApp/Fixtures/TemporaryFixtureFolder.h"
#include "QuorvelCore/Shortcuts/ShortcutsAccessError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using testing::TemporaryFixtureFolder;

// Gives each test a folder with five shortcuts that cover the combinations of fixed output and
// echoed input.
class FixtureShortcutsAdapterTest : public ::testing::Test {
protected:
    // Morning Briefing appears twice with different output, which lets the tests tell which copy
    // runs. Log Water has no output and no echo, so it has nothing to answer with.
    FixtureShortcutsAdapterTest() {
        folder.write("shortcuts", "shortcuts.json", json::parse(R"([
            {"name": "Morning Briefing", "output": "Dry until noon\nThree meetings", "echoesInput": false},
            {"name": "Echo", "echoesInput": true},
            {"name": "Log Water", "echoesInput": false},
            {"name": "Translate", "output": "Line one\nLine two", "echoesInput": true},
            {"name": "Morning Briefing", "output": "second copy", "echoesInput": false}
        ])"));
    }

    // Lives as long as the fixture object, and so longer than the adapter in a test body.
    TemporaryFixtureFolder folder;
};

TEST_F(FixtureShortcutsAdapterTest, ListsEveryNameInFileOrder) {
    FixtureShortcutsAdapter adapter(folder.path());
    // Both copies of Morning Briefing are listed; duplicates are neither merged nor moved.
    EXPECT_THAT(adapter.shortcuts(), ElementsAre(ShortcutListing{"Morning Briefing"}, ShortcutListing{"Echo"},
                                                 ShortcutListing{"Log Water"}, ShortcutListing{"Translate"},
                                                 ShortcutListing{"Morning Briefing"}));
}

TEST_F(FixtureShortcutsAdapterTest, RunAnswers) {
    FixtureShortcutsAdapter adapter(folder.path());
    // One run: the name, the input given if any, and the expected answer, where nullopt means that
    // the run produced no output.
    struct Case {
        const char* name;
        std::optional<std::string> input;
        std::optional<std::string> expected;
    };
    // The answer is the fixed output, then a line with the input if the shortcut echoes and the
    // input is not empty. Translate with bonjour gives its two lines and then "input: bonjour";
    // with an empty input it gives the two lines alone. Echo with an empty input has neither part,
    // so the answer is nullopt and not an empty string. Morning Briefing answers from its first
    // copy and ignores its input.
    const Case cases[] = {
        {"Morning Briefing", std::nullopt, "Dry until noon\nThree meetings"},
        {"Morning Briefing", "ignored", "Dry until noon\nThree meetings"},
        {"Echo", "abc", "input: abc"},
        {"Echo", "", std::nullopt},
        {"Echo", std::nullopt, std::nullopt},
        {"Log Water", "500 ml", std::nullopt},
        {"Translate", "bonjour", "Line one\nLine two\ninput: bonjour"},
        {"Translate", "", "Line one\nLine two"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(adapter.run(c.name, c.input), c.expected) << c.name;
    }
}

TEST_F(FixtureShortcutsAdapterTest, UnknownNameCarriesEveryListedName) {
    FixtureShortcutsAdapter adapter(folder.path());
    // The first name differs from a listed one only in case, the second resembles none; both are
    // refused, since names must match exactly.
    for (const std::string name : {"morning briefing", "Nope"}) {
        try {
            adapter.run(name, std::nullopt);
            ADD_FAILURE() << name;
        } catch (const ShortcutsAccessError& error) {
            EXPECT_EQ(error.kind(), ShortcutsAccessError::Case::noSuchShortcut);
            EXPECT_EQ(error.name(), name);
            // The error carries the names as the adapter lists them, in file order and with the
            // duplicate, so the caller can see what could have been run.
            EXPECT_THAT(error.available(), ElementsAre("Morning Briefing", "Echo", "Log Water", "Translate",
                                                       "Morning Briefing"));
            // Rebuilding the error from its own name and list must give the same text, so the
            // message depends on those two values.
            EXPECT_STREQ(error.what(), ShortcutsAccessError::noSuchShortcut(name, error.available()).what());
        }
    }
}

TEST_F(FixtureShortcutsAdapterTest, CaseDifferingNameSuggestsTheListedOne) {
    FixtureShortcutsAdapter adapter(folder.path());
    try {
        adapter.run("log water", std::nullopt);
        FAIL();
    } catch (const ShortcutsAccessError& error) {
        // The near match is only suggested in the message; the shortcut itself is not run.
        EXPECT_EQ(
            std::string(error.what()),
            "There is no shortcut named exactly \"log water\". Names come from shortcuts_list and must match "
            "character for character. Did you mean \"Log Water\"?");
    }
}

TEST(FixtureShortcutsAdapterLoadTest, ShortcutWithoutEchoFlagIsUnreadable) {
    TemporaryFixtureFolder folder;
    // Only echoesInput is lacking here that the fixture above always gives. An entry without
    // output is accepted there, as Echo and Log Water show, so the flag is required and the output
    // is not.
    folder.write("shortcuts", "shortcuts.json", json::parse(R"([{"name": "X"}])"));
    // The braces build a temporary adapter, so the exception has to come from its constructor.
    EXPECT_THROW(FixtureShortcutsAdapter{folder.path()}, FixtureError);
}

} // namespace
} // namespace quorvel
