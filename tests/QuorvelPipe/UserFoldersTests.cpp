// The user's folders as both programs read them.

#include "Platform/System/UserFolders.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace quorvel::platform {
namespace {

using Variables = std::map<std::string, std::string>;

UserFolders::VariableLookup lookupIn(const Variables& variables) {
    return [variables](std::string_view name) -> std::optional<std::string> {
        auto found = variables.find(std::string(name));
        return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
}

std::optional<std::string> databaseHome() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_dir != nullptr && *entry->pw_dir != '\0'
               ? std::optional<std::string>(entry->pw_dir)
               : std::nullopt;
}

TEST(UserFoldersTest, HomeIsHomeWhenSetAndNotEmptyElseThePasswordDatabase) {
    ASSERT_TRUE(databaseHome()) << "this user has no home folder in the password database";
    EXPECT_EQ(UserFolders::passwordHome(::getuid()), databaseHome());
    struct Case {
        Variables variables;
        std::optional<std::string> home;
    };
    const std::vector<Case> cases = {
        {{{"HOME", "/home/ann"}}, "/home/ann"},
        {{{"HOME", "relative"}}, "relative"},
        {{{"HOME", ""}}, databaseHome()},
        {{}, databaseHome()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UserFolders::home(lookupIn(c.variables)), c.home) << ::testing::PrintToString(c.variables);
    }
}

TEST(UserFoldersTest, DataHomeFollowsTheXdgRuleOverTheHome) {
    struct Case {
        Variables variables;
        std::optional<std::string> dataHome;
    };
    const std::vector<Case> cases = {
        {{{"HOME", "/home/ann"}}, "/home/ann/.local/share"},
        {{{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/srv/data"}}, "/srv/data"},
        {{{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "data"}}, "/home/ann/.local/share"},
        {{{"HOME", "/home/ann"}, {"XDG_DATA_HOME", ""}}, "/home/ann/.local/share"},
        {{{"XDG_DATA_HOME", "/srv/data"}}, "/srv/data"},
        {{}, *databaseHome() + "/.local/share"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UserFolders::dataHome(lookupIn(c.variables)), c.dataHome)
            << ::testing::PrintToString(c.variables);
    }
}

TEST(UserFoldersTest, AUserWithoutAnEntryHasNoHome) {
    EXPECT_EQ(UserFolders::passwordHome(static_cast<uid_t>(-2)), std::nullopt);
}

} // namespace
} // namespace quorvel::platform
