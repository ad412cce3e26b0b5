// The shortcuts adapter against a fake `shortcuts` tool: a shell script written for each test into a private
// scratch folder, which also serves as the temporary directory of the runs.

#include "QuorvelApp/Shortcuts/ShortcutsCLIAdapter.h"
#include "QuorvelCore/Shortcuts/ShortcutsAccessError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Binary mode keeps every byte as written. A file that cannot be opened reads as empty text.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ShortcutsCLIAdapterTest : public ::testing::Test {
protected:
    ShortcutsCLIAdapterTest() {
        std::string pattern = (fs::temp_directory_path() / "quorvel-shortcuts-test-XXXXXX").string();
        // mkdtemp replaces the X characters inside the string's own buffer, so the pattern holds
        // the real path afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) {
            // Thrown because GoogleTest's fatal assertions cannot be used in a constructor.
            throw std::runtime_error("mkdtemp failed");
        }
        // Must be set before temporary() is called, which builds its path from it.
        root_ = pattern;
        fs::create_directory(temporary());
    }
    ~ShortcutsCLIAdapterTest() override {
        // The error is collected and dropped, because an exception leaving a destructor would end
        // the whole test program.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    std::string path(const std::string& name) const { return root_ + "/" + name; }
    std::string temporary() const { return path("tmp"); }
    std::string tool() const { return path("shortcuts"); }

    /// Writes the fake tool: it logs every call's arguments (one "[argument]" each, a line per call), then
    /// runs `listBody` for `list` and `runBody` for `run`.
    void writeTool(const std::string& listBody, const std::string& runBody) const {
        // Opening truncates an earlier script, so a test may replace its tool between runs. The
        // call log is only appended to and spans all the scripts of a test.
        std::ofstream script(tool());
        script << "#!/bin/sh\n"
               << "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" << path("calls.log") << "'\n"
               << "echo >> '" << path("calls.log") << "'\n"
               << "case \"$1\" in\n"
               << "list)\n"
               << listBody << "\n;;\n"
               << "run)\n"
               << runBody << "\n;;\n"
               << "esac\n";
        // Closed before anything runs it: Linux refuses to execute a file that is still open for
        // writing.
        script.close();
        fs::permissions(tool(), fs::perms::owner_all);
    }

    /// Lists `names`, one a line.
    void writeToolListing(const std::vector<std::string>& names, const std::string& runBody) const {
        std::string listBody;
        for (const auto& name : names) {
            // The name is put between single quotes, so it must not contain one itself. Passing it
            // as an argument to '%s' keeps percent signs and backslashes as they are.
            listBody += "printf '%s\\n' '" + name + "'\n";
        }
        writeTool(listBody, runBody);
    }

    // One entry per start of the tool, in order. The list is empty when the tool was never
    // started, since the log is then absent.
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::istringstream in(readAll(path("calls.log")));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // True once the adapter has removed the folder it makes for a run; tests check it after
    // failures as well as successes.
    bool temporaryIsEmpty() const { return fs::is_empty(temporary()); }

    ShortcutsCLIAdapter::Configuration configuration() const {
        ShortcutsCLIAdapter::Configuration c;
        c.toolPath = tool();
        c.temporaryDirectory = temporary();
        // Kept short so that tests which stop a tool do not wait long for it. The time-outs stay
        // at their defaults unless a test sets them.
        c.killGrace = 200ms;
        return c;
    }

    /// Runs `body` and returns the `ShortcutsAccessError` it throws; fails the test when it throws none.
    template <typename Body> ShortcutsAccessError errorOf(Body body) {
        try {
            body();
        } catch (const ShortcutsAccessError& error) {
            return error;
        }
        ADD_FAILURE() << "expected a ShortcutsAccessError";
        // Reached only after the failure is recorded. It gives the caller a value to go on with,
        // and its texts match no expected message.
        return ShortcutsAccessError::runFailed("(none)", "(none)");
    }

private:
    std::string root_;
};

TEST_F(ShortcutsCLIAdapterTest, ListsEveryNonEmptyLineUnchanged) {
    // One listing covers the edge cases: a blank line, trailing and leading spaces, a byte that is
    // not UTF-8, and a last line without a newline.
    writeTool("printf 'Morning Routine\\n\\nEvening \\n  Spaced\\n\\377bad\\nlast'", "");
    ShortcutsCLIAdapter adapter(configuration());
    // The blank line is gone, the spaces are kept, and the bad byte has become U+FFFD. That
    // literal is split in two because "b", "a" and "d" are hex digits and would be read as part of
    // the escape before them.
    EXPECT_EQ(adapter.shortcuts(), (std::vector<ShortcutListing>{{"Morning Routine"},
                                                                 {"Evening "},
                                                                 {"  Spaced"},
                                                                 {"\xEF\xBF\xBD"
                                                                  "bad"},
                                                                 {"last"}}));
    EXPECT_EQ(calls(), std::vector<std::string>{"[list]"});
}

TEST_F(ShortcutsCLIAdapterTest, RunsWithInputThroughPrivateFilesThatAreRemovedAfterwards) {
    // In a call with input, "$4" is the output path and "$6" the input path, after run, the name
    // and the two option words. The script notes the modes and the folder while they still exist,
    // because the adapter removes them after the run.
    writeToolListing({"Echo Input"}, "dir=$(dirname \"$4\")\n"
                                     "stat -c '%a' \"$dir\" \"$4\" \"$6\" > '" +
                                         path("modes") +
                                         "'\n"
                                         "printf '%s\\n' \"$dir\" > '" +
                                         path("folder") +
                                         "'\n"
                                         "{ printf 'got:'; cat \"$6\"; } > \"$4\"");
    ShortcutsCLIAdapter adapter(configuration());
    // Quotes, a command substitution, a backslash, a non-ASCII letter, markup and a final newline:
    // all have to come back byte for byte, which they would not if the text passed through a shell
    // or an escaping step.
    const std::string input = "line 1\nline \"2\" $(touch pwned) \\ \xC3\xBC <b>&amp;</b>\n";

    EXPECT_EQ(adapter.run("Echo Input", input), "got:" + input);

    // Drops the newline that the script's printf added after the folder name.
    const std::string folder = readAll(path("folder")).substr(0, readAll(path("folder")).size() - 1);
    EXPECT_EQ(fs::path(folder).parent_path(), fs::path(temporary()));
    EXPECT_EQ(fs::path(folder).filename().string().rfind("quorvel-shortcut-", 0), 0u) << folder;
    // The folder is open to its owner only, and so are both files. The output file is listed too,
    // so the adapter creates it before the tool starts and the tool does not decide its mode.
    EXPECT_EQ(readAll(path("modes")), "700\n600\n600\n");
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"[list]", "[run][Echo Input][--output-path][" + folder +
                                                      "/output][--input-path][" + folder + "/input.txt]"}));
    EXPECT_TRUE(temporaryIsEmpty());
    EXPECT_FALSE(fs::exists(path("pwned")));
}

TEST_F(ShortcutsCLIAdapterTest, AnEmptyInputIsNoInput) {
    writeToolListing({"Quiet"}, "printf 'out' > \"$4\"");
    ShortcutsCLIAdapter adapter(configuration());
    EXPECT_EQ(adapter.run("Quiet", std::string()), "out");
    EXPECT_EQ(adapter.run("Quiet", std::nullopt), "out");
    const auto lines = calls();
    // Each run looks the name up first, so two runs make four calls: list, run, list, run. The
    // runs are at indexes 1 and 3.
    ASSERT_EQ(lines.size(), 4u);
    for (const std::string& line : {lines[1], lines[3]}) {
        EXPECT_EQ(line.rfind("[run][Quiet][--output-path][", 0), 0u) << line;
        EXPECT_EQ(line.find("--input-path"), std::string::npos) << line;
    }
}

TEST_F(ShortcutsCLIAdapterTest, NoOutputFileOrAnEmptyOneIsNoOutput) {
    // For "Nothing" the output file stays as the adapter made it, empty; for "Gone" the tool
    // deletes it. The final exit 0 is needed because the failed comparison would otherwise become
    // the script's status.
    writeToolListing({"Nothing", "Gone"}, "[ \"$2\" = Gone ] && rm \"$4\"\nexit 0");
    ShortcutsCLIAdapter adapter(configuration());
    EXPECT_EQ(adapter.run("Nothing", std::nullopt), std::nullopt);
    EXPECT_EQ(adapter.run("Gone", std::nullopt), std::nullopt);
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(ShortcutsCLIAdapterTest, OutputThatIsNotUTF8) {
    // Five bytes: "o", "k", two that cannot occur in UTF-8, and "x". In a listing such bytes are
    // replaced, but a result is refused whole, so a caller never gets altered output.
    writeToolListing({"Photo"}, "printf 'ok\\377\\376x' > \"$4\"");
    ShortcutsCLIAdapter adapter(configuration());
    const ShortcutsAccessError error = errorOf([&] { adapter.run("Photo", std::nullopt); });
    EXPECT_EQ(error.kind(), ShortcutsAccessError::Case::outputNotText);
    EXPECT_STREQ(
        error.what(),
        "The shortcut \"Photo\" returned 5 bytes that are not text, so there is nothing to read back.");
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(ShortcutsCLIAdapterTest, FailingRuns) {
    struct Case {
        std::string runBody;
        std::string message;
    };
    // The message is the tool's error text with white space trimmed at both ends, including the
    // line separator U+2028 and the no-break space U+00A0; the line break inside is kept. When
    // only white space is left, the exit status is given instead. A tool ended by a signal reports
    // the signal's number, 9 for KILL, and a bad byte is replaced by U+FFFD.
    const Case cases[] = {
        {"printf '\\n\\n  The action could not run.\\t\\n\\n' >&2; exit 3",
         "The shortcut \"Echo\" failed: The action could not run."},
        {"printf '\\342\\200\\250 multi\\nline \\302\\240' >&2; exit 1",
         "The shortcut \"Echo\" failed: multi\nline"},
        {"exit 7", "The shortcut \"Echo\" failed: the shortcuts tool exited with status 7"},
        {"printf ' \\n ' >&2; exit 2",
         "The shortcut \"Echo\" failed: the shortcuts tool exited with status 2"},
        {"kill -KILL $$", "The shortcut \"Echo\" failed: the shortcuts tool exited with status 9"},
        {"printf 'bad \\377 byte' >&2; exit 1", "The shortcut \"Echo\" failed: bad \xEF\xBF\xBD byte"},
    };
    for (const Case& c : cases) {
        writeToolListing({"Echo"}, c.runBody);
        ShortcutsCLIAdapter adapter(configuration());
        const ShortcutsAccessError error = errorOf([&] { adapter.run("Echo", std::string("in")); });
        EXPECT_EQ(error.kind(), ShortcutsAccessError::Case::runFailed) << c.runBody;
        EXPECT_EQ(error.what(), c.message) << c.runBody;
        // A failed run cleans up its private folder as well.
        EXPECT_TRUE(temporaryIsEmpty());
    }
}

// The command stands where the shortcut's name would. A run fails in the same way because it
// begins with the listing, and the log shows that it goes no further.
TEST_F(ShortcutsCLIAdapterTest, AFailingListingIsNamedAfterItsCommand) {
    writeTool("echo 'Shortcuts is not available' >&2; exit 1", "");
    ShortcutsCLIAdapter adapter(configuration());
    EXPECT_STREQ(errorOf([&] { adapter.shortcuts(); }).what(),
                 "The shortcut \"shortcuts list\" failed: Shortcuts is not available");
    EXPECT_STREQ(errorOf([&] { adapter.run("Any", std::nullopt); }).what(),
                 "The shortcut \"shortcuts list\" failed: Shortcuts is not available");
    EXPECT_EQ(calls(), (std::vector<std::string>{"[list]", "[list]"}));
}

TEST_F(ShortcutsCLIAdapterTest, ARunThatOutlivesItsTimeOutIsStopped) {
    // Output is written before the tool hangs, to show that a partial result is not returned.
    writeToolListing({"Wait For Click"}, "printf 'partial' > \"$4\"\nsleep 30");
    auto c = configuration();
    c.runTimeout = 1500ms;
    ShortcutsCLIAdapter adapter(c);
    const auto start = std::chrono::steady_clock::now();
    const ShortcutsAccessError error = errorOf([&] { adapter.run("Wait For Click", std::nullopt); });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(error.kind(), ShortcutsAccessError::Case::timedOut);
    // The limit is shown in whole seconds, rounded down: 1500 ms reads as 1.
    EXPECT_STREQ(error.what(),
                 "The shortcut \"Wait For Click\" was still running after 1 seconds and was stopped. "
                 "Shortcuts that wait for someone to click something cannot be run this way.");
    EXPECT_GE(elapsed, 1500ms);
    // Well under the script's 30 second sleep, so the run was really cut short and not waited out.
    // The wide margin allows for a slow machine.
    EXPECT_LT(elapsed, 10s);
    EXPECT_TRUE(temporaryIsEmpty());
}

// The sleep goes to the background and the shell waits for it, because a shell runs a trap only
// after its foreground command ends. With "wait" the trap answers TERM at once, within the grace
// period. The verdict then has to come from the adapter having stopped the tool and not from its
// exit status.
TEST_F(ShortcutsCLIAdapterTest, AStoppedRunIsNeverASuccess) {
    // It answers the stop by exiting 0 with its output written: still a time-out.
    writeToolListing({"Stubborn"}, "trap 'printf done > \"$4\"; exit 0' TERM\nsleep 30 & wait");
    auto c = configuration();
    c.runTimeout = 300ms;
    ShortcutsCLIAdapter adapter(c);
    const ShortcutsAccessError error = errorOf([&] { adapter.run("Stubborn", std::nullopt); });
    EXPECT_EQ(error.kind(), ShortcutsAccessError::Case::timedOut);
    EXPECT_EQ(error.number(), 0);
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(ShortcutsCLIAdapterTest, AListingThatHangsTimesOut) {
    writeTool("sleep 30", "");
    auto c = configuration();
    // Listing has a limit of its own. 300 ms is less than one whole second, so the message says 0.
    c.listTimeout = 300ms;
    ShortcutsCLIAdapter adapter(c);
    EXPECT_STREQ(
        errorOf([&] { adapter.shortcuts(); }).what(),
        "The shortcut \"shortcuts list\" was still running after 0 seconds and was stopped. Shortcuts that "
        "wait for someone to click something cannot be run this way.");
    // The run is given the listing's limit and name, since it never gets past looking up "Any".
    EXPECT_EQ(errorOf([&] { adapter.run("Any", std::nullopt); }).name(), "shortcuts list");
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(ShortcutsCLIAdapterTest, ANameThatDiffersOnlyByCaseRunsNothing) {
    // The names differ in how they relate to "BACKUP": one equals it apart from case, one contains
    // it apart from case, and one has nothing in common with it.
    writeToolListing({"Backup", "Photos", "backup photos"}, "printf ran > \"$4\"");
    ShortcutsCLIAdapter adapter(configuration());
    const ShortcutsAccessError error = errorOf([&] { adapter.run("BACKUP", std::string("x")); });
    EXPECT_EQ(error.kind(), ShortcutsAccessError::Case::noSuchShortcut);
    EXPECT_EQ(error.available(), (std::vector<std::string>{"Backup", "Photos", "backup photos"}));
    // The suggestions ignore case and accept a partial match, so "Backup" and "backup photos" are
    // offered and "Photos" is not. They are only offered: nothing is run in place of the name
    // asked for.
    EXPECT_STREQ(error.what(),
                 "There is no shortcut named exactly \"BACKUP\". Names come from shortcuts_list and "
                 "must match character for character. Did you mean \"Backup\", \"backup photos\"?");
    EXPECT_EQ(calls(), std::vector<std::string>{"[list]"});
    // A trailing space also makes it a different name; the listing keeps such spaces, so they
    // count in the comparison.
    EXPECT_EQ(errorOf([&] { adapter.run("Backup ", std::nullopt); }).kind(),
              ShortcutsAccessError::Case::noSuchShortcut);
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(ShortcutsCLIAdapterTest, AMissingTool) {
    auto c = configuration();
    c.toolPath = path("no-such-tool");
    ShortcutsCLIAdapter adapter(c);
    const std::string message =
        "Quorvel cannot reach Shortcuts on this system: it has no " + c.toolPath + ".";
    EXPECT_EQ(errorOf([&] { adapter.shortcuts(); }).what(), message);
    // The missing tool is reported before the name is looked up, so a run gives the same message
    // as a listing.
    EXPECT_EQ(errorOf([&] { adapter.run("Any", std::nullopt); }).what(), message);

    // A new file has no execute permission, and a tool that exists but may not be executed counts
    // as missing.
    std::ofstream(path("not-executable")) << "#!/bin/sh\n";
    c.toolPath = path("not-executable");
    EXPECT_EQ(errorOf([&] { ShortcutsCLIAdapter(c).shortcuts(); }).kind(),
              ShortcutsAccessError::Case::toolMissing);
}

TEST_F(ShortcutsCLIAdapterTest, AToolThatCannotBeStarted) {
    // The file is executable, so it passes the check for a missing tool and fails only when the
    // system tries to start it. The leading bytes are no script header, and the expected error
    // shows that no shell is tried in its place.
    std::ofstream(tool(), std::ios::binary) << "\x7f\x01\x02 not a program\n";
    fs::permissions(tool(), fs::perms::owner_all);
    ShortcutsCLIAdapter adapter(configuration());
    EXPECT_STREQ(errorOf([&] { adapter.shortcuts(); }).what(),
                 "The shortcut \"shortcuts list\" failed: Exec format error");
}

TEST_F(ShortcutsCLIAdapterTest, ATemporaryFolderThatCannotBeMadeIsAnError) {
    writeToolListing({"Echo"}, "printf ran > \"$4\"");
    auto c = configuration();
    // The parent folder does not exist either, and the adapter does not create it on the way.
    c.temporaryDirectory = path("missing/deeper");
    ShortcutsCLIAdapter adapter(c);
    const ShortcutsAccessError error = errorOf([&] { adapter.run("Echo", std::string("in")); });
    EXPECT_EQ(error.kind(), ShortcutsAccessError::Case::runFailed);
    EXPECT_STREQ(
        error.what(),
        "The shortcut \"Echo\" failed: the temporary folder could not be created: No such file or directory");
    // The listing needs no private folder and comes first, so it is the only call. The failure
    // stops the run before the tool is started again.
    EXPECT_EQ(calls(), std::vector<std::string>{"[list]"}) << "the shortcut does not run";
}

TEST_F(ShortcutsCLIAdapterTest, UsesTMPDIRWhenNoFolderIsConfigured) {
    // The tool answers with the folder of its own output file, which reveals where the adapter
    // placed it.
    writeToolListing({"Where"}, "dirname \"$4\" > \"$4\"");
    auto c = configuration();
    c.temporaryDirectory.reset();
    const char* previous = std::getenv("TMPDIR");
    // Copied, because the pointer from getenv may no longer be valid once setenv has changed the
    // variable.
    const std::optional<std::string> saved =
        previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("TMPDIR", temporary().c_str(), 1);
    const auto output = ShortcutsCLIAdapter(c).run("Where", std::nullopt);
    // The variable belongs to the whole process, so it is put back before the assertions, one of
    // which can leave the test early. A variable that was absent is removed again and not set to
    // empty text.
    saved ? ::setenv("TMPDIR", saved->c_str(), 1) : ::unsetenv("TMPDIR");
    ASSERT_TRUE(output);
    // Without the newline from dirname this is the folder of one run, and its parent has to be the
    // one TMPDIR named.
    EXPECT_EQ(fs::path(output->substr(0, output->size() - 1)).parent_path(), fs::path(temporary()));
    EXPECT_TRUE(temporaryIsEmpty());
}

// Reads the configuration only and starts nothing, so it passes on a system without the tool. An
// unset temporary folder is what makes the adapter turn to TMPDIR.
TEST(ShortcutsCLIAdapterDefaults, TheSystemToolAndItsTimeOuts) {
    const ShortcutsCLIAdapter adapter;
    EXPECT_EQ(adapter.configuration().toolPath, "/usr/bin/shortcuts");
    EXPECT_EQ(adapter.configuration().listTimeout, 30s);
    EXPECT_EQ(adapter.configuration().runTimeout, 120s);
    EXPECT_FALSE(adapter.configuration().temporaryDirectory);
}

} // namespace
} // namespace quorvel
