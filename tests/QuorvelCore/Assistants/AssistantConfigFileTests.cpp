/*
 * Exercises the code that puts one server entry into an assistant's configuration text. An edit
 * names the format, the root key, the entry and the snippet to write; upsert takes it with the
 * text now present and returns the whole new text, or throws a ConfigFileRefusal. The tests
 * compare complete strings, so spacing, line ends and key order are part of what is fixed here.
 * JSON comes back laid out afresh, whereas TOML keeps the text outside the replaced table as it
 * was. Refusals are caught by refusalOf and checked by kind and by message.
 */
#include "QuorvelCore/Assistants/AssistantConfigFile.h"

#include "QuorvelCore/Assistants/AssistantSetup.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The expected texts below spell this path out, so changing it here alone makes them fail.
const std::string bridgePath = "/usr/bin/quorvel-mcp";

// Edits the "quorvel" entry under the root key "mcpServers"; the JSON tests start from this edit.
ConfigFileEdit jsonEdit() {
    return AssistantSetup::claudeCodeConfig(bridgePath);
}
// The TOML counterpart: its snippet is a [mcp_servers.quorvel] header and one command line.
ConfigFileEdit tomlEdit() {
    return AssistantSetup::codexConfig(bridgePath);
}

// Turns the throw into a value a test can inspect. It gives nullopt when upsert succeeds, and
// drops the text produced, so callers assert that a refusal is there before reading it. An
// exception of another type passes through and fails the test.
std::optional<ConfigFileRefusal> refusalOf(const ConfigFileEdit& edit, const std::string& present) {
    try {
        AssistantConfigFile::upsert(edit, present);
    } catch (const ConfigFileRefusal& refusal) {
        return refusal;
    }
    return std::nullopt;
}

TEST(AssistantConfigFile, MissingEmptyOrBlankFileBecomesTheSnippet) {
    // This snippet ends in a newline and the one for fields does not, so both outcomes of the
    // expected-text rule below are met: the result ends in a newline, and none is added to a
    // snippet that has one.
    const ConfigFileEdit yaml{"~/x.yaml", SetupFormat::yaml, "extensions", "quorvel",
                              "extensions:\n  quorvel:\n"};
    const ConfigFileEdit fields{"Somewhere", SetupFormat::fields, "", "quorvel", "Name: Quorvel"};
    // The yaml and fields formats succeed here only because there is nothing to merge with. A yaml
    // edit of a file that has content is refused in a later test.
    for (const ConfigFileEdit& edit : {jsonEdit(), tomlEdit(), yaml, fields}) {
        const std::string expected = edit.snippet.ends_with('\n') ? edit.snippet : edit.snippet + "\n";
        // Blank is wider than ASCII white space: no file, an empty one, mixed line ends and tabs,
        // a lone byte order mark, and the Unicode line separator with a no-break space all count.
        // The mark is not carried into the result.
        for (const std::optional<std::string>& present :
             {std::optional<std::string>(), std::optional<std::string>(""),
              std::optional<std::string>("\n \t\r\n"), std::optional<std::string>("\xEF\xBB\xBF\n"),
              std::optional<std::string>("\u2028\u00A0")}) {
            EXPECT_EQ(AssistantConfigFile::upsert(edit, present), expected) << rawValue(edit.format);
        }
    }
}

TEST(AssistantConfigFile, JSONAddsThenReplacesTheEntryInPlace) {
    // 12.50 and 1E+2 are spelled so that a trip through a floating-point number would change them.
    // The expected text has them character for character, so numbers must be kept as written. The
    // input is on one line to show that the result is indented afresh by two spaces.
    const std::string file = R"({"numStartups": 12.50, "mcpServers": {"other": {"command": "/bin/other",)"
                             R"( "env": {"A": "1"}}}, "theme": "dark", "ratio": 1E+2})";
    const std::string once = AssistantConfigFile::upsert(jsonEdit(), file);
    // The new entry comes after "other", last in its map, and the top-level keys keep their order.
    EXPECT_EQ(once, "{\n"
                    "  \"numStartups\": 12.50,\n"
                    "  \"mcpServers\": {\n"
                    "    \"other\": {\n"
                    "      \"command\": \"/bin/other\",\n"
                    "      \"env\": {\n"
                    "        \"A\": \"1\"\n"
                    "      }\n"
                    "    },\n"
                    "    \"quorvel\": {\n"
                    "      \"command\": \"/usr/bin/quorvel-mcp\"\n"
                    "    }\n"
                    "  },\n"
                    "  \"theme\": \"dark\",\n"
                    "  \"ratio\": 1E+2\n"
                    "}\n");
    // Output fed back in must come out identical, so setting up twice neither adds a second entry
    // nor shifts the layout.
    EXPECT_EQ(AssistantConfigFile::upsert(jsonEdit(), once), once);

    // An old entry is replaced whole where it stands.
    const std::string old = R"({"mcpServers": {"quorvel": {"command": "/old", "env": {"X": "y"}}, "z": {}}})";
    // The old "env" is gone because the entry is replaced, not merged, and "quorvel" still stands
    // before "z". An empty object stays on one line as {}.
    EXPECT_EQ(AssistantConfigFile::upsert(jsonEdit(), old), "{\n"
                                                            "  \"mcpServers\": {\n"
                                                            "    \"quorvel\": {\n"
                                                            "      \"command\": \"/usr/bin/quorvel-mcp\"\n"
                                                            "    },\n"
                                                            "    \"z\": {}\n"
                                                            "  }\n"
                                                            "}\n");
}

TEST(AssistantConfigFile, JSONWithoutTheRootKeyGetsItLast) {
    // With neither the root key nor the entry present, both are created in one pass.
    EXPECT_EQ(AssistantConfigFile::upsert(jsonEdit(), "{}"),
              "{\n  \"mcpServers\": {\n    \"quorvel\": {\n      \"command\": \"/usr/bin/quorvel-mcp\"\n    "
              "}\n  }\n}\n");
    // Arrays are spread one element to a line as well, and the null inside is kept as a value.
    EXPECT_EQ(AssistantConfigFile::upsert(jsonEdit(), R"({"a": [1, {"b": null}]})"),
              "{\n  \"a\": [\n    1,\n    {\n      \"b\": null\n    }\n  ],\n  \"mcpServers\": {\n    "
              "\"quorvel\": {\n"
              "      \"command\": \"/usr/bin/quorvel-mcp\"\n    }\n  }\n}\n");
}

TEST(AssistantConfigFile, JSONKeepsCarriageReturnsAndByteOrderMark) {
    // The inserted lines must take the file's \r\n too, or the result would mix line ends. The
    // byte order mark stays once at the front, unlike in the blank file above, where it is
    // dropped.
    const std::string file = "\xEF\xBB\xBF{\r\n  \"mcpServers\": {}\r\n}\r\n";
    EXPECT_EQ(AssistantConfigFile::upsert(jsonEdit(), file),
              "\xEF\xBB\xBF{\r\n  \"mcpServers\": {\r\n    "
              "\"quorvel\": {\r\n      \"command\": "
              "\"/usr/bin/quorvel-mcp\"\r\n    }\r\n  }\r\n}\r\n");
}

TEST(AssistantConfigFile, JSONThatCannotBeEditedSafelyIsRefused) {
    using Case = ConfigFileRefusal::Case;
    // Each row gives the input, the kind of refusal and the full message, position included.
    struct Refused {
        std::string file;
        Case kind;
        std::string text;
    };
    // Lines and columns count from 1, and columns count characters, not bytes. In the row with the
    // accented key the stray 2 is the 12th character, though the two accented letters take two
    // bytes each in UTF-8. A leading byte order mark is not counted, so the x after the closed
    // object is at column 10. \r\n ends one line, not two. Text that stops early is reported one
    // past its end: 21 characters give column 22.
    const Refused cases[] = {
        {R"({"mcpServers": [1]})", Case::keyIsNotAMap, "\"mcpServers\" is not a map of servers"},
        {R"({"mcpServers": null})", Case::keyIsNotAMap, "\"mcpServers\" is not a map of servers"},
        {R"({"mcpServers": "x"})", Case::keyIsNotAMap, "\"mcpServers\" is not a map of servers"},
        {"[1, 2]", Case::rootIsNotAnObject, "the file's top level is not an object"},
        {"\"text\"", Case::rootIsNotAnObject, "the file's top level is not an object"},
        {R"({"mcpServers": {"a": )", Case::notUnderstood,
         "the file is not valid JSON (line 1, column 22: the text ends before the value is complete)"},
        {"// mine\n{}", Case::notUnderstood,
         "the file is not valid JSON (line 1, column 1: a character that does not belong here)"},
        {"{\n  \"a\": 1,\n}", Case::notUnderstood,
         "the file is not valid JSON (line 3, column 1: a key in double quotes is expected)"},
        {"{\r\n  \"a\": 1,\r\n  \"b\" 2\r\n}", Case::notUnderstood,
         "the file is not valid JSON (line 3, column 7: a colon is expected)"},
        {"{\"\u00e9t\u00e9\": [1 2]}", Case::notUnderstood,
         "the file is not valid JSON (line 1, column 12: a comma or a closing bracket is expected)"},
        {"\xEF\xBB\xBF{\"a\": 1} x", Case::notUnderstood,
         "the file is not valid JSON (line 1, column 10: more text follows the value)"},
        {"{\"a\": \"\\q\"}", Case::notUnderstood,
         "the file is not valid JSON (line 1, column 8: an escape that JSON does not have)"},
    };
    for (const Refused& c : cases) {
        const auto refusal = refusalOf(jsonEdit(), c.file);
        ASSERT_TRUE(refusal) << c.file;
        EXPECT_EQ(refusal->kind(), c.kind) << c.file;
        EXPECT_EQ(refusal->what(), c.text) << c.file;
    }
    // A faulty snippet is refused before the file is even read.
    ConfigFileEdit broken = jsonEdit();
    // The root key here is "servers" and not the "mcpServers" the edit names. The file text is
    // invalid as well, so getting the snippet's refusal shows which check runs first.
    broken.snippet = R"({"servers": {}})";
    EXPECT_EQ(refusalOf(broken, "not json"), ConfigFileRefusal::snippetNotUnderstood());
    // The text present is not blank, so the snippet cannot simply become the file, and this format
    // has no merge.
    EXPECT_EQ(
        refusalOf(ConfigFileEdit{"~/g", SetupFormat::yaml, "extensions", "quorvel", "x"}, "a: 1")->what(),
        std::string("yaml files are not written by Quorvel"));
}

TEST(AssistantConfigFile, TOMLAppendsAfterOneBlankLine) {
    const std::string snippet = "[mcp_servers.quorvel]\ncommand = \"/usr/bin/quorvel-mcp\"\n";
    // The three inputs end in one newline, in none and in a blank line already. All give the same
    // result, so the separator is topped up to one blank line and not added blindly.
    EXPECT_EQ(AssistantConfigFile::upsert(tomlEdit(), "model = \"o3\"\n"), "model = \"o3\"\n\n" + snippet);
    EXPECT_EQ(AssistantConfigFile::upsert(tomlEdit(), "model = \"o3\""), "model = \"o3\"\n\n" + snippet);
    EXPECT_EQ(AssistantConfigFile::upsert(tomlEdit(), "model = \"o3\"\n\n"), "model = \"o3\"\n\n" + snippet);
    // Other servers and longer keys that only begin with the root's name are left alone.
    const std::string others = "mcp_servers_extra = 1\n[mcp_servers.other]\ncommand = \"x\"\n";
    EXPECT_EQ(AssistantConfigFile::upsert(tomlEdit(), others), others + "\n" + snippet);
}

TEST(AssistantConfigFile, TOMLReplacesTheTableWithItsSubTablesAndNothingElse) {
    // The part replaced runs from the entry's header to the next header that does not belong to
    // it. It takes in the env sub-table and the blank line after it, which is why
    // [mcp_servers.other] follows the new command directly. The comments outside that range
    // survive.
    const std::string file = "# settings\n"
                             "[mcp_servers.quorvel]\n"
                             "command = \"/old\"\n"
                             "\n"
                             "[mcp_servers.quorvel.env]\n"
                             "A = \"1\"\n"
                             "\n"
                             "[mcp_servers.other]   # kept\n"
                             "command = 'x'\n";
    EXPECT_EQ(AssistantConfigFile::upsert(tomlEdit(), file), "# settings\n"
                                                             "[mcp_servers.quorvel]\n"
                                                             "command = \"/usr/bin/quorvel-mcp\"\n"
                                                             "[mcp_servers.other]   # kept\n"
                                                             "command = 'x'\n");
    // Run again on its own output, nothing changes.
    const std::string once = AssistantConfigFile::upsert(tomlEdit(), file);
    // The second run finds the table and swaps it for the same text, so it must not take the
    // appending path.
    EXPECT_EQ(AssistantConfigFile::upsert(tomlEdit(), once), once);
}

TEST(AssistantConfigFile, TOMLHeaderMatchingIgnoresCommentsSpacesAndCarriageReturns) {
    // The old header is indented and followed by a comment. It must still be recognised, and both
    // go with it, since the whole line gives way to the snippet's own header. The snippet's \n
    // becomes \r\n to match the file.
    const std::string file =
        "a = 1\r\n  [mcp_servers.quorvel]  # ours\r\ncommand = \"/old\"\r\n[other]\r\nb = 2\r\n";
    EXPECT_EQ(AssistantConfigFile::upsert(tomlEdit(), file),
              "a = 1\r\n[mcp_servers.quorvel]\r\ncommand = "
              "\"/usr/bin/quorvel-mcp\"\r\n[other]\r\nb = 2\r\n");
    // Appending to a CRLF file keeps its line ends.
    EXPECT_EQ(AssistantConfigFile::upsert(tomlEdit(), "a = 1\r\n"),
              "a = 1\r\n\r\n[mcp_servers.quorvel]\r\ncommand = \"/usr/bin/quorvel-mcp\"\r\n");
}

TEST(AssistantConfigFile, TOMLLinesInsideMultiLineValuesAreNotHeaders) {
    // The lookalikes sit in a multi-line string and in an array that spans lines. Matching line by
    // line without tracking open quotes and brackets would cut into notes, or take mcp_servers = 1
    // for a real root key. The right outcome is that no entry is found and the table is appended.
    const std::string file = "notes = \"\"\"\n"
                             "[mcp_servers.quorvel]\n"
                             "mcp_servers = 1\n"
                             "\"\"\"\n"
                             "paths = [\n"
                             "  [1],\n"
                             "  '[mcp_servers.quorvel]',\n"
                             "]\n";
    EXPECT_EQ(AssistantConfigFile::upsert(tomlEdit(), file),
              file + "\n[mcp_servers.quorvel]\ncommand = \"/usr/bin/quorvel-mcp\"\n");
}

TEST(AssistantConfigFile, TOMLFormsNotUnderstoodAreRefusedRatherThanAppendedTwice) {
    using Case = ConfigFileRefusal::Case;
    struct Refused {
        std::string file;
        Case kind;
        std::string text;
    };
    // The message names the level where the form was met: a root key given a value at the top
    // level is reported as mcp_servers, and an entry given one under [mcp_servers] as
    // mcp_servers.quorvel. Headers with quotes or spaces, a sub-table without its table, and a
    // sub-table cut off from its table by [x] are refused as forms not edited. A table that
    // appears twice is invalid TOML too, yet it gets its own kind, so that check must win over the
    // parser's verdict.
    const Refused cases[] = {
        {"[[mcp_servers.quorvel]]\ncommand = \"x\"\n", Case::tableIsArrayOfTables,
         "[[mcp_servers.quorvel]] is an array of tables"},
        {"[mcp_servers.quorvel]\na = 1\n[x]\n[mcp_servers.quorvel]\n", Case::tableAppearsTwice,
         "[mcp_servers.quorvel] appears more than once"},
        {"mcp_servers = { quorvel = { command = \"x\" } }\n", Case::tableIsInline,
         "mcp_servers is written as an inline table"},
        {"mcp_servers.quorvel.command = \"x\"\n", Case::tableIsInline,
         "mcp_servers is written as an inline table"},
        {"\"mcp_servers\" = {}\n", Case::tableIsInline, "mcp_servers is written as an inline table"},
        {"[mcp_servers]\nquorvel = { command = \"x\" }\n", Case::tableIsInline,
         "mcp_servers.quorvel is written as an inline table"},
        {"[mcp_servers]\nquorvel.command = \"x\"\n", Case::tableIsInline,
         "mcp_servers.quorvel is written as an inline table"},
        {"[mcp_servers]\n'quorvel' = {}\n", Case::tableIsInline,
         "mcp_servers.quorvel is written as an inline table"},
        {"[mcp_servers.\"quorvel\"]\ncommand = \"x\"\n", Case::entryFormNotUnderstood,
         "mcp_servers.quorvel is written in a form Quorvel does not edit"},
        {"[\"mcp_servers\".quorvel]\n", Case::entryFormNotUnderstood,
         "mcp_servers.quorvel is written in a form Quorvel does not edit"},
        {"[mcp_servers . quorvel]\n", Case::entryFormNotUnderstood,
         "mcp_servers.quorvel is written in a form Quorvel does not edit"},
        {"[mcp_servers.quorvel.env]\nA = \"1\"\n", Case::entryFormNotUnderstood,
         "mcp_servers.quorvel is written in a form Quorvel does not edit"},
        {"[mcp_servers.quorvel]\n[x]\n[mcp_servers.quorvel.env]\n", Case::entryFormNotUnderstood,
         "mcp_servers.quorvel is written in a form Quorvel does not edit"},
        {"[[mcp_servers]]\nname = \"x\"\n", Case::tableIsArrayOfTables,
         "[[mcp_servers]] is an array of tables"},
    };
    for (const Refused& c : cases) {
        const auto refusal = refusalOf(tomlEdit(), c.file);
        ASSERT_TRUE(refusal) << c.file;
        EXPECT_EQ(refusal->kind(), c.kind) << c.file;
        EXPECT_EQ(refusal->what(), c.text) << c.file;
    }
    // Other servers written inline under the root table are fine: the entry goes in a table of its own.
    EXPECT_EQ(AssistantConfigFile::upsert(tomlEdit(), "[mcp_servers]\nother = { command = \"x\" }\n"),
              "[mcp_servers]\nother = { command = \"x\" }\n\n[mcp_servers.quorvel]\ncommand = "
              "\"/usr/bin/quorvel-mcp\"\n");
}

TEST(AssistantConfigFile, TOMLThatDoesNotParseIsRefusedWithItsLine) {
    // Only the line is listed; the column and the parser's wording are left open.
    struct Invalid {
        std::string file;
        std::size_t line;
    };
    const Invalid cases[] = {
        {"model = \"o3\n", 1},
        {"model = \"o3\"\nmodel = \"o4\"\n", 2},
        {"[profiles\nx = 1\n", 1},
        {"a = 1\nb =\n", 2},
        {"x = 1 2\n", 1},
        {"x = tru\n", 1},
        {"\xEF\xBB\xBFmodel = 'o3\r\n", 1},
        {"[a]\nb = 1\n[a]\nc = 2\n", 3},
        {"[mcp_servers.other]\ncommand = \"x\"\nargs = [1,\n", 3},
        {"notes = \"\"\"\nnever closed\n[mcp_servers.quorvel]\n", 3},
        {"[mcp_servers.quorvel]\ncommand = \"/old\"\nenv = { A = \"1\", }\n", 3},
    };
    for (const Invalid& c : cases) {
        const auto refusal = refusalOf(tomlEdit(), c.file);
        ASSERT_TRUE(refusal) << c.file;
        EXPECT_EQ(refusal->kind(), ConfigFileRefusal::Case::notValidTOML) << c.file;
        // Stops before the column number, so the check below compares only the start of the
        // message.
        const std::string expected =
            "the file is not valid TOML (line " + std::to_string(c.line) + ", column ";
        EXPECT_TRUE(std::string(refusal->what()).starts_with(expected)) << c.file << ": " << refusal->what();
    }
}

TEST(AssistantConfigFile, ValidTOMLOfEveryFormIsStillEdited) {
    const std::string snippet = "[mcp_servers.quorvel]\ncommand = \"/usr/bin/quorvel-mcp\"\n";
    // These forms must get past the parser: a date-time, literal strings, nested arrays, dotted
    // keys and inline tables. The header inside the ''' string is text, so that file also gets the
    // table appended.
    const std::string files[] = {
        "model = \"o3\"\n",
        "# only a comment\n",
        "approval_policy = 'never'\nwhen = 1979-05-27T07:32:00Z\n[profiles.fast]\nmodel = \"o4-mini\"\n",
        "notes = '''\n[mcp_servers.quorvel]\n'''\n[mcp_servers.other]\ncommand = \"x\"\nenv = { A = \"1\" "
        "}\n",
        "[tui]\nnested.dotted.key = [1, [2, 3], { a = 1 }]\n",
    };
    for (const std::string& file : files) {
        // The input comes back unchanged as the start of the result, with one blank line before
        // the snippet.
        EXPECT_EQ(AssistantConfigFile::upsert(tomlEdit(), file), file + "\n" + snippet) << file;
    }
}

TEST(AssistantConfigFile, AnEditThatWouldLeaveTheTOMLInvalidIsRefused) {
    // The key is the root's name written with an escape: only a parser sees that the table clashes with it.
    const auto refusal = refusalOf(tomlEdit(), "\"mcp\\u005Fservers\" = 1\n");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind(), ConfigFileRefusal::Case::editNotValidTOML);
    EXPECT_TRUE(std::string(refusal->what()).starts_with("the edited file would not be valid TOML (line "))
        << refusal->what();
}

// Comparing whole refusals, as the faulty snippet test does, relies on this.
TEST(ConfigFileRefusal, EqualityIsCaseAndPayload) {
    EXPECT_EQ(ConfigFileRefusal::tableIsInline("a"), ConfigFileRefusal::tableIsInline("a"));
    EXPECT_FALSE(ConfigFileRefusal::tableIsInline("a") == ConfigFileRefusal::tableIsInline("b"));
    // The payload is the same, so only the kind can tell these two apart.
    EXPECT_FALSE(ConfigFileRefusal::tableIsInline("a") == ConfigFileRefusal::keyIsNotAMap("a"));
}

} // namespace
} // namespace quorvel
