/*
 * Covers how a shortcut is found by name and what is said when it is not. Lookup is exact, while
 * suggestions match loosely, and the not-found message puts both together by naming the failed
 * lookup and listing near matches. ShortcutsAccessError wraps that message and the other failures
 * as exceptions whose what() is a finished sentence. It also keeps the values it was built from,
 * so callers need not parse the text.
 */
#include "QuorvelCore/Shortcuts/ShortcutCatalog.h"
#include "QuorvelCore/Shortcuts/ShortcutsAccessError.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Names = std::vector<std::string>;

TEST(ShortcutCatalogContains, MatchesExactlyUpToCanonicalEquivalence) {
    // The accented letter is stored precomposed, as the bytes C3 A9. The lookup below spells it as
    // a plain e followed by the combining accent CC 81, so comparing raw bytes would miss it.
    const Names names{"Morning Routine", "Caf\xC3\xA9"};
    EXPECT_TRUE(ShortcutCatalog::contains("Morning Routine", names));
    EXPECT_TRUE(ShortcutCatalog::contains("Cafe\xCC\x81", names)); // decomposed é
    // Case, a trailing space and a doubled inner space all make a different name; nothing is
    // folded or trimmed.
    EXPECT_FALSE(ShortcutCatalog::contains("morning routine", names));
    EXPECT_FALSE(ShortcutCatalog::contains("Morning Routine ", names));
    EXPECT_FALSE(ShortcutCatalog::contains("Morning  Routine", names));
    EXPECT_FALSE(ShortcutCatalog::contains("", names));
    EXPECT_FALSE(ShortcutCatalog::contains("Anything", {}));
}

// Both sides are lower-cased first. Names equal to the search come first, then names that contain
// it, and the limit cuts the joined list. For "BACKUP" the two exact ones come before "Backup
// Photos", although that one is listed first in the input.
TEST(ShortcutCatalogSuggestions, Table) {
    struct Case {
        std::string name;
        Names available;
        std::size_t limit;
        Names expected;
    };
    // An empty name suggests nothing, though any text contains the empty string. Lower-casing has
    // to reach past ASCII: the bytes C3 89 (capital é) must match C3 A9. A limit of 0 gives an
    // empty list even with a match.
    const Case cases[] = {
        // Partial matches sorted by the names themselves; the lower-case one sorts last and is cut.
        {"ROUTINE",
         {"Morning Routine", "morning routine", "Evening Routine", "Routine Check"},
         3,
         {"Evening Routine", "Morning Routine", "Routine Check"}},
        {"ROUTINE",
         {"Morning Routine", "morning routine", "Evening Routine", "Routine Check"},
         10,
         {"Evening Routine", "Morning Routine", "Routine Check", "morning routine"}},
        // Equal once lower-cased: kept in the available order, before partial matches.
        {"BACKUP", {"Backup Photos", "backup", "Backup"}, 3, {"backup", "Backup", "Backup Photos"}},
        {"", {"Backup"}, 3, {}},
        {"zzz", {"Backup"}, 3, {}},
        {"\xC3\x89T\xC3\x89", {"\xC3\xA9t\xC3\xA9 plans", "Summer"}, 3, {"\xC3\xA9t\xC3\xA9 plans"}},
        {"back", {"Backup"}, 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShortcutCatalog::suggestions(c.name, c.available, c.limit), c.expected) << c.name;
    }
}

// The closing question appears only when there are suggestions; otherwise the message ends after
// "character." instead of asking about an empty list. Several suggestions are quoted one by one
// and joined with commas.
TEST(ShortcutCatalogNotFound, Sentences) {
    EXPECT_EQ(ShortcutCatalog::notFoundMessage("BACKUP", {"Backup", "backup", "Photos"}),
              "There is no shortcut named exactly \"BACKUP\". Names come from shortcuts_list and must match "
              "character "
              "for character. Did you mean \"Backup\", \"backup\"?");
    EXPECT_EQ(ShortcutCatalog::notFoundMessage("Photos", {"Photos Export"}),
              "There is no shortcut named exactly \"Photos\". Names come from shortcuts_list and must match "
              "character "
              "for character. Did you mean \"Photos Export\"?");
    EXPECT_EQ(ShortcutCatalog::notFoundMessage("", {"Backup"}),
              "There is no shortcut named exactly \"\". Names come from shortcuts_list and must match "
              "character for "
              "character.");
    EXPECT_EQ(ShortcutCatalog::notFoundMessage("Nope", {}),
              "There is no shortcut named exactly \"Nope\". Names come from shortcuts_list and must match "
              "character "
              "for character.");
}

// Uses EXPECT_STREQ because what() returns a C string, and EXPECT_EQ would compare the pointers
// rather than the text. The first sentence must stay the same as the one notFoundMessage builds.
TEST(ShortcutsAccessError, Sentences) {
    EXPECT_STREQ(
        ShortcutsAccessError::noSuchShortcut("backup", {"Backup"}).what(),
        "There is no shortcut named exactly \"backup\". Names come from shortcuts_list and must match "
        "character for character. Did you mean \"Backup\"?");
    EXPECT_STREQ(ShortcutsAccessError::toolMissing("/usr/bin/shortcuts").what(),
                 "Quorvel cannot reach Shortcuts on this system: it has no /usr/bin/shortcuts.");
    // The first argument is quoted as given, so a command line fits there as well as a shortcut's
    // name.
    EXPECT_STREQ(ShortcutsAccessError::runFailed("shortcuts list", "boom").what(),
                 "The shortcut \"shortcuts list\" failed: boom");
    EXPECT_STREQ(
        ShortcutsAccessError::timedOut("Sync", 120).what(),
        "The shortcut \"Sync\" was still running after 120 seconds and was stopped. Shortcuts that wait for "
        "someone to click something cannot be run this way.");
    EXPECT_STREQ(
        ShortcutsAccessError::outputNotText("Photo", 5).what(),
        "The shortcut \"Photo\" returned 5 bytes that are not text, so there is nothing to read back.");
}

TEST(ShortcutsAccessError, CarriesItsData) {
    const auto missing = ShortcutsAccessError::noSuchShortcut("x", {"b", "a"});
    EXPECT_EQ(missing.kind(), ShortcutsAccessError::Case::noSuchShortcut);
    EXPECT_EQ(missing.name(), "x");
    // The names keep the order they were passed in; sorting them would turn this into a, b.
    EXPECT_EQ(missing.available(), (Names{"b", "a"}));
    const auto late = ShortcutsAccessError::timedOut("y", 30);
    EXPECT_EQ(late.kind(), ShortcutsAccessError::Case::timedOut);
    // For a timeout the number is the limit in seconds, the same value that its sentence prints.
    EXPECT_EQ(late.number(), 30);
    EXPECT_EQ(ShortcutsAccessError::runFailed("n", "r").reason(), "r");
}

} // namespace
} // namespace quorvel
