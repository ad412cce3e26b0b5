// Finding and reading installed applications' desktop entries.
#include "Platform/Applications/DesktopEntry.h"

#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace quorvel::platform {
namespace {

using testing::TemporaryFolder;
using Arguments = std::vector<std::string>;

// Wraps a map as an environment lookup, so the tests don't depend on the real variables. The map
// is moved into the returned function, which therefore stays valid after this call ends. The name
// is copied into a std::string because a plain std::map with string keys cannot be searched by
// string_view.
UserFolders::VariableLookup variables(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        const auto found = values.find(std::string(name));
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
}

TEST(DesktopEntry, ApplicationFoldersFollowTheXDGVariables) {
    // With only HOME set the default folders apply. The order matters, since find takes the first
    // match: the user's own folder, the system ones, then Flatpak and Snap.
    EXPECT_EQ(
        DesktopEntry::applicationFolders(variables({{"HOME", "/home/ada"}})),
        (Arguments{"/home/ada/.local/share/applications", "/usr/local/share/applications",
                   "/usr/share/applications", "/home/ada/.local/share/flatpak/exports/share/applications",
                   "/var/lib/flatpak/exports/share/applications", "/var/lib/snapd/desktop/applications"}));
    // The list splits at colons into "/one", "relative", "" and "/two". The relative and the empty
    // entries are dropped, which leaves two folders after /data.
    const Arguments custom = DesktopEntry::applicationFolders(
        variables({{"HOME", "/h"}, {"XDG_DATA_HOME", "/data"}, {"XDG_DATA_DIRS", "/one:relative::/two"}}));
    EXPECT_EQ(Arguments(custom.begin(), custom.begin() + 3),
              (Arguments{"/data/applications", "/one/applications", "/two/applications"}));
}

TEST(DesktopEntry, FindsTheFirstFolderHoldingTheFile) {
    TemporaryFolder folder;
    std::filesystem::create_directory(folder.file("second"));
    std::filesystem::create_directory(folder.file("third"));
    folder.write("second/cursor.desktop", "[Desktop Entry]\n");
    folder.write("third/cursor.desktop", "[Desktop Entry]\n");
    // The folder "first" is never created, so find must pass over a missing folder; "second" then
    // wins over "third".
    const Arguments folders{folder.file("first"), folder.file("second"), folder.file("third")};
    EXPECT_EQ(DesktopEntry::find("cursor.desktop", folders), folder.file("second/cursor.desktop"));
    EXPECT_EQ(DesktopEntry::find("code.desktop", folders), std::nullopt);
}

TEST(DesktopEntry, ReadsExecAndHiddenFromTheMainGroupOnly) {
    TemporaryFolder folder;
    // Covers Windows line ends, spaces around the equals sign and the \s escape, which becomes a
    // space. The later Exec belongs to an action group and must not replace the main one. %F stays
    // in place, as commandLine deals with it.
    const DesktopEntry entry =
        DesktopEntry::load(folder.write("a.desktop", "# comment\r\n"
                                                     "[Desktop Entry]\r\n"
                                                     "Name=Cursor\r\n"
                                                     "Exec = /opt/cursor/cursor\\s--new %F\r\n"
                                                     "Hidden=true\r\n"
                                                     "[Desktop Action new]\r\n"
                                                     "Exec=/other\r\n"));
    EXPECT_EQ(entry.exec, "/opt/cursor/cursor --new %F");
    EXPECT_TRUE(entry.hidden);
    EXPECT_EQ(DesktopEntry::load(folder.write("b.desktop", "[Other]\nExec=x\n")).exec, std::nullopt);
}

TEST(DesktopEntry, ExecValuesBecomeArguments) {
    struct Row {
        std::string exec;
        std::optional<Arguments> expected;
    };
    // A field code standing alone adds no argument, but one inside a word leaves the rest:
    // --flag=%u gives "--flag=". %% becomes a single percent sign. Inside quotes a backslash keeps
    // the next character literal, so $HOME is not expanded. An unclosed quote, blank text or a
    // lone field code gives no command line at all.
    const Row rows[] = {
        {"/usr/bin/code --unity-launch %F", Arguments{"/usr/bin/code", "--unity-launch"}},
        {"\"/opt/My App/app\" --flag=%u \"quoted \\\"arg\\\" \\$HOME\"",
         Arguments{"/opt/My App/app", "--flag=", "quoted \"arg\" $HOME"}},
        {"env  A=1   zed %U", Arguments{"env", "A=1", "zed"}},
        {"app 100%%", Arguments{"app", "100%"}},
        {"\"/broken", std::nullopt},
        {"   ", std::nullopt},
        {"%U", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(DesktopEntry::commandLine(row.exec), row.expected) << row.exec;
    }
}

} // namespace
} // namespace quorvel::platform
