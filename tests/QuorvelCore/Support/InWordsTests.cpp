#include "QuorvelCore/Support/InWords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

TEST(InWordsTest, WholeUnitsAreNamedAndAnythingElseCountedInBytes) {
    struct Case {
        std::size_t bytes;
        const char* text;
    };
    for (const Case& c :
         {Case{0, "0 bytes"}, Case{1, "1 byte"}, Case{1000, "1000 bytes"}, Case{1536, "1536 bytes"},
          Case{3072, "3 KiB"}, Case{std::size_t{4} << 20, "4 MiB"},
          Case{(std::size_t{1} << 20) + 1024, "1025 KiB"}, Case{std::size_t{3} << 19, "1536 KiB"}}) {
        EXPECT_EQ(InWords::bytes(c.bytes), c.text) << c.bytes;
    }
}

TEST(InWordsTest, WholeSecondsAreSaidInSecondsAndAnythingElseInMilliseconds) {
    using std::chrono::milliseconds;
    struct Case {
        milliseconds length;
        const char* text;
    };
    for (const Case& c : {Case{milliseconds(0), "0 ms"}, Case{milliseconds(300), "300 ms"},
                          Case{milliseconds(1000), "1 second"}, Case{milliseconds(1500), "1500 ms"},
                          Case{milliseconds(30000), "30 seconds"}}) {
        EXPECT_EQ(InWords::duration(c.length), c.text) << c.length.count();
    }
}

TEST(InWordsTest, ListsJoinWithCommasAndTheLastWithAndOrOr) {
    using enum InWords::Joined;
    struct Case {
        std::vector<std::string> items;
        InWords::Joined joined;
        const char* text;
    };
    for (const Case& c :
         {Case{{}, allOf, ""}, Case{{"Contacts"}, allOf, "Contacts"},
          Case{{"Contacts", "Maps"}, allOf, "Contacts and Maps"},
          Case{{"Contacts", "Shortcuts", "Messages"}, allOf, "Contacts, Shortcuts and Messages"},
          Case{{}, oneOf, ""}, Case{{"\"driving\""}, oneOf, "\"driving\""},
          Case{{"\"driving\"", "\"walking\""}, oneOf, "\"driving\" or \"walking\""},
          Case{{"1", "2", "3", "4"}, oneOf, "1, 2, 3 or 4"}}) {
        EXPECT_EQ(InWords::list(c.items, c.joined), c.text) << c.items.size();
    }
    // Without a word named, a list means all of its items.
    const std::vector<std::string> both{"Contacts", "Maps"};
    EXPECT_EQ(InWords::list(both), "Contacts and Maps");
}

} // namespace
} // namespace quorvel
