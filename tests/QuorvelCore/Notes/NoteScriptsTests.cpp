// The AppleScript sources sent to Notes, byte for byte, with hostile text in every inserted value.

#include "QuorvelCore/Notes/NoteScripts.h"
#include "QuorvelCore/Notes/NotesAccessError.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(NoteScriptLiteral, Table) {
    struct Case {
        std::string value;
        std::string literal;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(C:\notes)", R"("C:\\notes")"},
        // A backslash then a quote: the backslash is doubled first, then the quote gets its own backslash.
        {R"(\")", R"("\\\"")"},
        {R"(\\)", R"("\\\\")"},
        {"line one\nline two\r\n\ttab", "\"line one\nline two\r\n\ttab\""},
        {"caf\xC3\xA9 <b>&amp;</b>", "\"caf\xC3\xA9 <b>&amp;</b>\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NoteScripts::literal(c.value), c.literal) << c.value;
    }
}

TEST(NoteScriptHTML, EscapesOnlyAmpersandsAndAngleBrackets) {
    EXPECT_EQ(NoteScripts::escapedHTML("a < b & c > d"), "a &lt; b &amp; c &gt; d");
    EXPECT_EQ(NoteScripts::escapedHTML("&amp;"), "&amp;amp;");
    EXPECT_EQ(NoteScripts::escapedHTML("&lt;"), "&amp;lt;");
    EXPECT_EQ(NoteScripts::escapedHTML(R"("quoted" 'single' \)"), R"("quoted" 'single' \)");
}

TEST(NoteScriptHTML, OneBlockPerLine) {
    struct Case {
        std::string body;
        std::string blocks;
    };
    const Case cases[] = {
        {"one", "<div>one</div>"},
        {"one\n\nthree", "<div>one</div><div><br></div><div>three</div>"},
        {"ends\n", "<div>ends</div><div><br></div>"},
        {"\nstarts", "<div><br></div><div>starts</div>"},
        {"\n", "<div><br></div><div><br></div>"},
        {"", "<div><br></div>"},
        {"<b>bold</b> & \"q\"", "<div>&lt;b&gt;bold&lt;/b&gt; &amp; \"q\"</div>"},
        {"cr\r\nlf", "<div>cr\r</div><div>lf</div>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NoteScripts::noteHTML(NoteDraft{"T", c.body, std::nullopt}),
                  "<div><h1>T</h1></div>" + c.blocks)
            << c.body;
    }
    EXPECT_EQ(NoteScripts::noteHTML(NoteDraft{"Q&A <draft>", "x", std::nullopt}),
              "<div><h1>Q&amp;A &lt;draft&gt;</h1></div><div>x</div>");
}

TEST(NoteScriptSources, List) {
    EXPECT_EQ(NoteScripts::listSource(), "tell application \"Notes\"\n"
                                         "    get {id of every note, name of every note}\n"
                                         "end tell");
}

TEST(NoteScriptSources, ReadQuotesTheId) {
    const std::string id = R"(x-coredata://A\"B)";
    EXPECT_EQ(NoteScripts::readSource(id),
              "tell application \"Notes\"\n"
              "    if not (exists note id \"x-coredata://A\\\\\\\"B\") then return \"quorvel-missing\"\n"
              "    get {name of note id \"x-coredata://A\\\\\\\"B\", plaintext of note id "
              "\"x-coredata://A\\\\\\\"B\"}\n"
              "end tell");
}

TEST(NoteScriptSources, CreateInDefaultFolder) {
    const NoteDraft draft{"Tom & \"Jerry\"", "He said \"hi\"\n\nC:\\path <tag>", std::nullopt};
    EXPECT_EQ(NoteScripts::createSource(draft),
              "tell application \"Notes\"\n"
              "    set theNote to make new note with properties {body:\""
              "<div><h1>Tom &amp; \\\"Jerry\\\"</h1></div>"
              "<div>He said \\\"hi\\\"</div><div><br></div><div>C:\\\\path &lt;tag&gt;</div>\"}\n"
              "    get {id of theNote as text, name of theNote as text}\n"
              "end tell");
}

TEST(NoteScriptSources, CreateInNamedFolder) {
    const NoteDraft draft{"Plan", "line 1\nline \"2\"", std::string("Work \"2026\" \\ stuff\nnext")};
    EXPECT_EQ(
        NoteScripts::createSource(draft),
        "tell application \"Notes\"\n"
        "        if not (exists folder \"Work \\\"2026\\\" \\\\ stuff\nnext\") then return "
        "\"quorvel-no-folder\"\n"
        "    set theNote to make new note at folder \"Work \\\"2026\\\" \\\\ stuff\nnext\" with properties "
        "{body:\"<div><h1>Plan</h1></div><div>line 1</div><div>line \\\"2\\\"</div>\"}\n"
        "    get {id of theNote as text, name of theNote as text}\n"
        "end tell");
}

TEST(NoteScriptSources, ScriptInjectionStaysInsideTheLiteral) {
    // Text that would end the literal and run its own command stays one string.
    const std::string hostile = "\" & (do shell script \"rm -rf ~\") & \"";
    EXPECT_EQ(NoteScripts::literal(hostile), R"("\" & (do shell script \"rm -rf ~\") & \"")");
    const std::string source = NoteScripts::readSource(hostile);
    EXPECT_NE(source.find(R"(note id "\" & (do shell script \"rm -rf ~\") & \"")"), std::string::npos)
        << source;
}

TEST(NotesAccessError, Sentences) {
    EXPECT_STREQ(NotesAccessError::noSuchNote("x-1\"").what(),
                 "No note has the id \"x-1\"\". Ids come from notes_list results.");
    EXPECT_STREQ(NotesAccessError::noSuchFolder("Work").what(),
                 "There is no Notes folder named \"Work\". Leave the folder out to use the default folder.");
    EXPECT_STREQ(NotesAccessError::noSuchFolder("").what(),
                 "There is no Notes folder named \"\". Leave the folder out to use the default folder.");
    EXPECT_STREQ(NotesAccessError::scriptFailed("unexpected reply shape").what(),
                 "Notes could not be reached: unexpected reply shape");
    EXPECT_STREQ(
        NotesAccessError::automationDenied().what(),
        "Quorvel is not allowed to control Notes. Click the Quorvel icon in the system tray (or in the "
        "\"Quorvel status\" window "
        "where there is no tray), choose Settings, and switch Notes off and on again to ask once more. "
        "Then try again.");
    EXPECT_EQ(NotesAccessError::noSuchNote("n").kind(), NotesAccessError::Case::noSuchNote);
    EXPECT_EQ(NotesAccessError::noSuchFolder("f").detail(), "f");
}

} // namespace
} // namespace quorvel
