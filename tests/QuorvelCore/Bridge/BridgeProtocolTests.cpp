/*
 * Checks how the bridge works out the path of its socket and how the application and `quorvel-mcp`
 * find each other's executables. The expected values are plain strings built from made-up folders.
 * One group covers the socket under a home folder, under XDG_DATA_HOME and as named outright by
 * QUORVEL_SOCKET; the other covers a program inside an application bundle and two programs in one
 * folder.
 */
#include "QuorvelCore/Bridge/BridgeProtocol.h"
#include "QuorvelCore/Bridge/PipeLocation.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// The home is put in front as it stands: a trailing slash is doubled, an empty home yields a path
// from the root, and a relative one stays relative.
TEST(BridgeProtocolTest, SocketPathJoinsHomeAndComponentsWithoutNormalising) {
    struct Case {
        std::string home;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/Users/ann", "/Users/ann/Library/Application Support/Quorvel/mcp.sock"},
        {"", "/Library/Application Support/Quorvel/mcp.sock"},
        {"/Users/ann/", "/Users/ann//Library/Application Support/Quorvel/mcp.sock"},
        {"relative", "relative/Library/Application Support/Quorvel/mcp.sock"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BridgeProtocol::socketPath(c.home), c.expected) << "home: " << c.home;
    }
}

// A value counts only if it starts with a slash. "/srv/data/" is used as given and keeps its
// doubled slash, while "srv/data" falls back to the folder under home.
TEST(BridgeProtocolTest, DefaultSocketPathFollowsTheXdgDataHomeRule) {
    struct Case {
        std::string home;
        std::optional<std::string> xdgDataHome;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/home/ann", std::nullopt, "/home/ann/.local/share/Quorvel/mcp.sock"},
        {"/home/ann", "/srv/data", "/srv/data/Quorvel/mcp.sock"},
        {"/home/ann", "/srv/data/", "/srv/data//Quorvel/mcp.sock"},
        // Empty and relative values are invalid and ignored.
        {"/home/ann", "", "/home/ann/.local/share/Quorvel/mcp.sock"},
        {"/home/ann", "srv/data", "/home/ann/.local/share/Quorvel/mcp.sock"},
        {"", std::nullopt, "/.local/share/Quorvel/mcp.sock"},
    };
    for (const Case& c : cases) {
        // The view points into the row's own string, which outlives the call. Naming the
        // optional's type gives both branches of the conditional a common one.
        const std::optional<std::string_view> xdg =
            c.xdgDataHome ? std::optional<std::string_view>(*c.xdgDataHome) : std::nullopt;
        EXPECT_EQ(BridgeProtocol::defaultSocketPath(c.home, xdg), c.expected)
            << "home: " << c.home << ", XDG_DATA_HOME: " << c.xdgDataHome.value_or("(unset)");
    }
    // The same folder as in the first row, without the socket's file name.
    EXPECT_EQ(BridgeProtocol::applicationFolder("/home/ann", std::nullopt), "/home/ann/.local/share/Quorvel");
}

// Being set is what counts here, unlike XDG_DATA_HOME, where an empty value is ignored: an empty
// QUORVEL_SOCKET yields an empty path even with a data folder given. Spaces around the value are
// kept.
TEST(BridgeProtocolTest, ResolvedSocketPathPrefersQuorvelSocketEvenWhenEmpty) {
    struct Case {
        std::map<std::string, std::string> variables;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{{"QUORVEL_SOCKET", "/run/q.sock"}, {"XDG_DATA_HOME", "/srv/data"}}, "/run/q.sock"},
        {{{"QUORVEL_SOCKET", " spaced "}}, " spaced "},
        {{{"QUORVEL_SOCKET", ""}, {"XDG_DATA_HOME", "/srv/data"}}, ""},
        {{{"XDG_DATA_HOME", "/srv/data"}}, "/srv/data/Quorvel/mcp.sock"},
        {{}, "/home/ann/.local/share/Quorvel/mcp.sock"},
    };
    for (const Case& c : cases) {
        // Captures the row by reference, which is enough because the lookup is used only within
        // this pass of the loop.
        const BridgeProtocol::VariableLookup lookup =
            [&](std::string_view name) -> std::optional<std::string> {
            auto found = c.variables.find(std::string(name));
            return found == c.variables.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
        EXPECT_EQ(BridgeProtocol::resolvedSocketPath(lookup, "/home/ann"), c.expected);
    }
}

// Joined without tidying, as with the socket: a bundle path ending in a slash gives two in a row,
// and an empty one gives a path from the root.
TEST(PipeLocationTest, PathInsideABundleJoinsTheComponents) {
    EXPECT_EQ(PipeLocation::path("/Users/ann/Apps/Quorvel.app"),
              "/Users/ann/Apps/Quorvel.app/Contents/MacOS/quorvel-mcp");
    EXPECT_EQ(PipeLocation::path(""), "/Contents/MacOS/quorvel-mcp");
    EXPECT_EQ(PipeLocation::path("/Apps/Quorvel.app/"), "/Apps/Quorvel.app//Contents/MacOS/quorvel-mcp");
    EXPECT_EQ(PipeLocation::installedPath(), "/Applications/Quorvel.app/Contents/MacOS/quorvel-mcp");
}

// Only the last component is replaced, whatever it is: "/a b/c.d/x" gives "/a b/c.d/Quorvel", and
// the dot in the folder's name plays no part. A bare name has no folder, so the result is a bare
// name too, with no slash put before it.
TEST(PipeLocationTest, TheTwoProgramsStandSideBySide) {
    struct Case {
        std::string executable;
        std::string app;
        std::string pipe;
    };
    const std::vector<Case> cases = {
        {"/opt/quorvel/bin/quorvel-mcp", "/opt/quorvel/bin/Quorvel", "/opt/quorvel/bin/quorvel-mcp"},
        {"/quorvel-mcp", "/Quorvel", "/quorvel-mcp"},
        {"quorvel-mcp", "Quorvel", "quorvel-mcp"},
        {"/a b/c.d/x", "/a b/c.d/Quorvel", "/a b/c.d/quorvel-mcp"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PipeLocation::appPathBesidePipe(c.executable), c.app) << c.executable;
        // Takes the same path as the call above, although it is meant for the other program,
        // because the file's own name does not affect the result.
        EXPECT_EQ(PipeLocation::pathBesideApp(c.executable), c.pipe) << c.executable;
    }
}

} // namespace
} // namespace quorvel
