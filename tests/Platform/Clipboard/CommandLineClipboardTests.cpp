// The command-line clipboard against stand-in wl-copy and xclip programs that write what they are given.

#include "Platform/Clipboard/CommandLineClipboard.h"

#include "FileContents.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace quorvel::platform {
namespace {

using testing::fileContents;
using testing::TemporaryFolder;

// Keeps fake clipboard programs and what they received in one temporary folder. Clipboards made
// here search that folder through PATH, so this object must live until copy has returned.
struct Tools {
    TemporaryFolder folder;

    /// A stand-in program that keeps its arguments and standard input beside itself and exits with `status`.
    void install(const std::string& name, int status = 0) {
        // Does nothing when the folder exists, so several programs can be installed one after
        // another.
        std::filesystem::create_directories(folder.file("bin"));
        // $0 is the script's own path, which puts the recordings beside it. printf repeats its
        // format for each argument, so each one ends in a space. The text is read to its end
        // before the exit, so a failing program has also taken its input.
        folder.write("bin/" + name,
                     "#!/bin/sh\nprintf '%s ' \"$@\" > \"$0.args\"\ncat > \"$0.in\"\nexit " +
                         std::to_string(status) + "\n",
                     0755);
    }
    // A program that never ran has left no recording; the tests then expect an empty string.
    std::string received(const std::string& name) const {
        return fileContents(folder.file("bin/" + name + ".in"));
    }
    std::string arguments(const std::string& name) const {
        return fileContents(folder.file("bin/" + name + ".args"));
    }

    CommandLineClipboard clipboard(std::map<std::string, std::string> values) const {
        // emplace keeps a PATH the caller already gave. The lookup below copies the map, so it
        // stays valid after this method returns.
        values.emplace("PATH", folder.file("bin"));
        return CommandLineClipboard([values](std::string_view name) -> std::optional<std::string> {
            const auto found = values.find(std::string(name));
            return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
        });
    }
};

TEST(CommandLineClipboard, UsesWlCopyUnderWayland) {
    Tools tools;
    tools.install("wl-copy");
    tools.install("xclip");
    // Both displays are set, so this shows that Wayland is preferred.
    EXPECT_TRUE(tools.clipboard({{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}).copy("the text\n"));
    EXPECT_EQ(tools.received("wl-copy"), "the text\n");
    EXPECT_EQ(tools.received("xclip"), "") << "one tool is enough";
}

TEST(CommandLineClipboard, UsesXclipUnderX11OrWhenWlCopyFails) {
    Tools tools;
    tools.install("xclip");
    EXPECT_TRUE(tools.clipboard({{"DISPLAY", ":0"}}).copy("x11"));
    EXPECT_EQ(tools.received("xclip"), "x11");
    // The space at the end comes from the script's printf, not from the clipboard.
    EXPECT_EQ(tools.arguments("xclip"), "-selection clipboard -in ");

    // The status 1 makes wl-copy fail after it has run, and the text must then go to xclip, whose
    // new recording replaces "x11".
    tools.install("wl-copy", 1);
    EXPECT_TRUE(tools.clipboard({{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}).copy("fallback"));
    EXPECT_EQ(tools.received("xclip"), "fallback");
}

TEST(CommandLineClipboard, NoDisplayOrNoToolMeansNoClipboard) {
    Tools tools;
    tools.install("wl-copy");
    EXPECT_FALSE(tools.clipboard({}).copy("x")) << "no display";
    EXPECT_FALSE(tools.clipboard({{"WAYLAND_DISPLAY", ""}}).copy("x")) << "an empty display is none";
    // wl-copy is installed, but without a Wayland display it must not be tried.
    EXPECT_FALSE(tools.clipboard({{"DISPLAY", ":0"}}).copy("x")) << "no xclip";
    tools.install("xclip", 1);
    EXPECT_FALSE(tools.clipboard({{"DISPLAY", ":0"}}).copy("x")) << "xclip failed";
}

} // namespace
} // namespace quorvel::platform
