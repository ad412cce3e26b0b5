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

TEST(InWordsTest, ListsJoinWithCommasAndTheLastWithAnd) {
    struct Case {
        std::vector<std::string> items;
        const char* text;
    };
    for (const Case& c :
         {Case{{}, ""}, Case{{"Contacts"}, "Contacts"}, Case{{"Contacts", "Maps"}, "Contacts and Maps"},
          Case{{"Contacts", "Shortcuts", "Messages"}, "Contacts, Shortcuts and Messages"}}) {
        EXPECT_EQ(InWords::list(c.items), c.text) << c.items.size();
    }
}

} // namespace
} // namespace quorvel
