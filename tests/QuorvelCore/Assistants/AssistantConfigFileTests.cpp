#include "QuorvelCore/Assistants/AssistantConfigFile.h"

#include "QuorvelCore/Assistants/AssistantSetup.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

const std::string bridgePath = "/usr/bin/quorvel-mcp";

ConfigFileEdit jsonEdit() {
    return AssistantSetup::claudeCodeConfig(bridgePath);
}
ConfigFileEdit tomlEdit() {
    return AssistantSetup::codexConfig(bridgePath);
}

std::optional<ConfigFileRefusal> refusalOf(const ConfigFileEdit& edit, const std::string& present) {
    try {
        AssistantConfigFile::upsert(edit, present);
    } catch (const ConfigFileRefusal& refusal) {
        return refusal;
    }
    return std::nullopt;
}

TEST(AssistantConfigFile, MissingEmptyOrBlankFileBecomesTheSnippet) {
    const ConfigFileEdit yaml{"~/x.yaml", SetupFormat::yaml, "extensions", "quorvel",
                              "extensions:\n  quorvel:\n"};
    const ConfigFileEdit fields{"Somewhere", SetupFormat::fields, "", "quorvel", "Name: Quorvel"};
    for (const ConfigFileEdit& edit : {jsonEdit(), tomlEdit(), yaml, fields}) {
        const std::string expected = edit.snippet.ends_with('\n') ? edit.snippet : edit.snippet + "\n";
        for (const std::optional<std::string>& present :
             {std::optional<std::string>(), std::optional<std::string>(""),
              std::optional<std::string>("\n \t\r\n"), std::optional<std::string>("\xEF\xBB\xBF\n"),
              std::optional<std::string>("\u2028\u00A0")}) {
            EXPECT_EQ(AssistantConfigFile::upsert(edit, present), expected) << rawValue(edit.format);
        }
    }
}

TEST(AssistantConfigFile, JSONAddsThenReplacesTheEntryInPlace) {
    const std::string file = R"({"numStartups": 12.50, "mcpServers": {"other": {"command": "/bin/other",)"
                             R"( "env": {"A": "1"}}}, "theme": "dark", "ratio": 1E+2})";
    const std::string once = AssistantConfigFile::upsert(jsonEdit(), file);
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
    EXPECT_EQ(AssistantConfigFile::upsert(jsonEdit(), once), once);

    // An old entry is replaced whole where it stands.
    const std::string old = R"({"mcpServers": {"quorvel": {"command": "/old", "env": {"X": "y"}}, "z": {}}})";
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
    EXPECT_EQ(AssistantConfigFile::upsert(jsonEdit(), "{}"),
              "{\n  \"mcpServers\": {\n    \"quorvel\": {\n      \"command\": \"/usr/bin/quorvel-mcp\"\n    "
              "}\n  }\n}\n");
    EXPECT_EQ(AssistantConfigFile::upsert(jsonEdit(), R"({"a": [1, {"b": null}]})"),
              "{\n  \"a\": [\n    1,\n    {\n      \"b\": null\n    }\n  ],\n  \"mcpServers\": {\n    "
              "\"quorvel\": {\n"
              "      \"command\": \"/usr/bin/quorvel-mcp\"\n    }\n  }\n}\n");
}

TEST(AssistantConfigFile, JSONKeepsCarriageReturnsAndByteOrderMark) {
    const std::string file = "\xEF\xBB\xBF{\r\n  \"mcpServers\": {}\r\n}\r\n";
    EXPECT_EQ(AssistantConfigFile::upsert(jsonEdit(), file),
              "\xEF\xBB\xBF{\r\n  \"mcpServers\": {\r\n    "
              "\"quorvel\": {\r\n      \"command\": "
              "\"/usr/bin/quorvel-mcp\"\r\n    }\r\n  }\r\n}\r\n");
}

TEST(AssistantConfigFile, JSONThatCannotBeEditedSafelyIsRefused) {
    using Case = ConfigFileRefusal::Case;
    struct Refused {
        std::string file;
        Case kind;
        std::string text;
    };
    const Refused cases[] = {
        {R"({"mcpServers": [1]})", Case::keyIsNotAMap, "\"mcpServers\" is not a map of servers"},
        {R"({"mcpServers": null})", Case::keyIsNotAMap, "\"mcpServers\" is not a map of servers"},
        {R"({"mcpServers": "x"})", Case::keyIsNotAMap, "\"mcpServers\" is not a map of servers"},
        {"[1, 2]", Case::rootIsNotAnObject, "the file's top level is not an object"},
        {"\"text\"", Case::rootIsNotAnObject, "the file's top level is not an object"},
        {R"({"mcpServers": {"a": )", Case::notUnderstood, "the file is not valid JSON (truncated)"},
        {"// mine\n{}", Case::notUnderstood, "the file is not valid JSON (unexpectedCharacter)"},
        {R"({"a": 1,})", Case::notUnderstood, "the file is not valid JSON (expectedKey)"},
        {R"({"a": 1} x)", Case::notUnderstood, "the file is not valid JSON (trailingContent)"},
    };
    for (const Refused& c : cases) {
        const auto refusal = refusalOf(jsonEdit(), c.file);
        ASSERT_TRUE(refusal) << c.file;
        EXPECT_EQ(refusal->kind(), c.kind) << c.file;
        EXPECT_EQ(refusal->what(), c.text) << c.file;
    }
    // A faulty snippet is refused before the file is even read.
    ConfigFileEdit broken = jsonEdit();
    broken.snippet = R"({"servers": {}})";
    EXPECT_EQ(refusalOf(broken, "not json"), ConfigFileRefusal::snippetNotUnderstood());
    EXPECT_EQ(
        refusalOf(ConfigFileEdit{"~/g", SetupFormat::yaml, "extensions", "quorvel", "x"}, "a: 1")->what(),
        std::string("yaml files are not written by Quorvel"));
}

TEST(AssistantConfigFile, TOMLAppendsAfterOneBlankLine) {
    const std::string snippet = "[mcp_servers.quorvel]\ncommand = \"/usr/bin/quorvel-mcp\"\n";
    EXPECT_EQ(AssistantConfigFile::upsert(tomlEdit(), "model = \"o3\"\n"), "model = \"o3\"\n\n" + snippet);
    EXPECT_EQ(AssistantConfigFile::upsert(tomlEdit(), "model = \"o3\""), "model = \"o3\"\n\n" + snippet);
    EXPECT_EQ(AssistantConfigFile::upsert(tomlEdit(), "model = \"o3\"\n\n"), "model = \"o3\"\n\n" + snippet);
    // Other servers and longer keys that only begin with the root's name are left alone.
    const std::string others = "mcp_servers_extra = 1\n[mcp_servers.other]\ncommand = \"x\"\n";
    EXPECT_EQ(AssistantConfigFile::upsert(tomlEdit(), others), others + "\n" + snippet);
}

TEST(AssistantConfigFile, TOMLReplacesTheTableWithItsSubTablesAndNothingElse) {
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
    EXPECT_EQ(AssistantConfigFile::upsert(tomlEdit(), once), once);
}

TEST(AssistantConfigFile, TOMLHeaderMatchingIgnoresCommentsSpacesAndCarriageReturns) {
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

TEST(ConfigFileRefusal, EqualityIsCaseAndPayload) {
    EXPECT_EQ(ConfigFileRefusal::tableIsInline("a"), ConfigFileRefusal::tableIsInline("a"));
    EXPECT_FALSE(ConfigFileRefusal::tableIsInline("a") == ConfigFileRefusal::tableIsInline("b"));
    EXPECT_FALSE(ConfigFileRefusal::tableIsInline("a") == ConfigFileRefusal::keyIsNotAMap("a"));
}

} // namespace
} // namespace quorvel
