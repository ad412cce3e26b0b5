/*
 * Runs one set of typed tests against two stores of key-value settings, one in memory and one kept
 * in a file, so that code may swap them. The fixture builds a fresh store for each test through
 * its maker, and the tests reach it only through the `UserDefaults` interface. They write a value
 * under a key, read it back as its own kind and as others, and expect an empty result or a zero
 * value where the kinds do not match.
 */
#include "Platform/UserDefaults/FileUserDefaults.h"
#include "Platform/UserDefaults/InMemoryUserDefaults.h"

#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace quorvel::platform {
namespace {

using quorvel::testing::LogCapture;
using quorvel::testing::ScratchFolder;
using Bytes = UserDefaults::Bytes;

/// Makes the store under test; the file store lives in a private folder.
struct InMemoryMaker {
    std::unique_ptr<UserDefaults> make(const ScratchFolder&, const LogCapture&) {
        return std::make_unique<InMemoryUserDefaults>();
    }
};
struct FileMaker {
    std::unique_ptr<UserDefaults> make(const ScratchFolder& folder, const LogCapture& log) {
        return std::make_unique<FileUserDefaults>(folder.path() / "config" / "defaults.json", log.logger());
    }
};

template <typename Maker> class UserDefaultsContract : public ::testing::Test {
protected:
    void SetUp() override { defaults = Maker().make(folder, log); }

    ScratchFolder folder;
    LogCapture log;
    // Declared last so that it is destroyed first: the file store was made from the folder and the
    // log, which must outlive it.
    std::unique_ptr<UserDefaults> defaults;
};

using Makers = ::testing::Types<InMemoryMaker, FileMaker>;
TYPED_TEST_SUITE(UserDefaultsContract, Makers);

TYPED_TEST(UserDefaultsContract, AbsentKeysReadAsTheirDefaults) {
    UserDefaults& d = *this->defaults;
    EXPECT_EQ(d.objectForKey("grant.calendar"), std::nullopt);
    EXPECT_FALSE(d.boolForKey("grant.calendar"));
    EXPECT_EQ(d.integerForKey("value.answered"), 0);
    EXPECT_EQ(d.stringForKey("connections.auth"), std::nullopt);
    EXPECT_EQ(d.dataForKey("messages.databaseBookmark"), std::nullopt);
    EXPECT_EQ(d.stringListForKey("telemetry.sent"), std::nullopt);
}

TYPED_TEST(UserDefaultsContract, EachKindReadsBackAndAKeyTakesTheLatestValue) {
    UserDefaults& d = *this->defaults;
    const Bytes bytes{0x00, 0xFF, 0x10, 0x80, 0x7F};
    d.setBool("onboarding.completed", true);
    // This value does not fit in 32 bits, so a store that narrows its integers fails here.
    d.setInteger("value.answered", -9'000'000'000);
    d.setString("connections.auth", "token / \"quoted\" \u00E9");
    d.setData("messages.databaseBookmark", bytes);
    EXPECT_TRUE(d.boolForKey("onboarding.completed"));
    EXPECT_EQ(d.integerForKey("value.answered"), -9'000'000'000);
    EXPECT_EQ(d.stringForKey("connections.auth"), "token / \"quoted\" \u00E9");
    EXPECT_EQ(d.dataForKey("messages.databaseBookmark"), bytes);

    d.setBool("onboarding.completed", false);
    EXPECT_FALSE(d.boolForKey("onboarding.completed"));
    EXPECT_EQ(d.objectForKey("onboarding.completed"), UserDefaults::Value(false));
    d.setString("value.answered", "3");
    EXPECT_EQ(d.integerForKey("value.answered"), 0) << "a text is not an integer";
    EXPECT_EQ(d.stringForKey("value.answered"), "3");
}

TYPED_TEST(UserDefaultsContract, BooleansAndIntegersReadAsEachOther) {
    UserDefaults& d = *this->defaults;
    // Two, not one: whatever is not zero reads as true.
    d.setInteger("grant.maps", 2);
    d.setInteger("grant.mail", 0);
    d.setBool("count", true);
    d.setString("grant.notes", "true");
    EXPECT_TRUE(d.boolForKey("grant.maps"));
    EXPECT_FALSE(d.boolForKey("grant.mail"));
    EXPECT_EQ(d.integerForKey("count"), 1);
    EXPECT_FALSE(d.boolForKey("grant.notes"));
    EXPECT_EQ(d.stringForKey("count"), std::nullopt);
    EXPECT_EQ(d.dataForKey("grant.notes"), std::nullopt);
}

TYPED_TEST(UserDefaultsContract, StringListsRoundTripInOrderAndOnlyAsThemselves) {
    using List = UserDefaults::StringList;
    UserDefaults& d = *this->defaults;
    for (const List& list :
         {List{"activation", "install"}, List{}, List{"b", "a", "b", "", "\u00E9 / \"q\""}}) {
        d.setStringList("telemetry.sent", list);
        // The empty list matters here: it must read back as a list with no elements, since an
        // absent key gives `nullopt`, which compares unequal to it.
        EXPECT_EQ(d.stringListForKey("telemetry.sent"), list) << list.size();
        EXPECT_EQ(d.objectForKey("telemetry.sent"), UserDefaults::Value(list));
    }
    EXPECT_EQ(d.stringForKey("telemetry.sent"), std::nullopt);
    EXPECT_EQ(d.dataForKey("telemetry.sent"), std::nullopt);
    EXPECT_FALSE(d.boolForKey("telemetry.sent"));

    d.setString("telemetry.installID", "install");
    d.setData("blob", {0x61});
    EXPECT_EQ(d.stringListForKey("telemetry.installID"), std::nullopt) << "a text is not a list of one";
    EXPECT_EQ(d.stringListForKey("blob"), std::nullopt);
}

TYPED_TEST(UserDefaultsContract, RemovedKeysAreAbsent) {
    UserDefaults& d = *this->defaults;
    d.setBool("grant.weather", true);
    d.setBool("grant.location", true);
    d.removeObjectForKey("grant.weather");
    d.removeObjectForKey("never.set");
    EXPECT_EQ(d.objectForKey("grant.weather"), std::nullopt);
    EXPECT_TRUE(d.boolForKey("grant.location"));
}

TYPED_TEST(UserDefaultsContract, EmptyAndPaddedBytesRoundTrip) {
    UserDefaults& d = *this->defaults;
    // An encoding that takes three bytes at a time, as base64 does, pads by the length modulo 3.
    // Lengths 0 to 7 meet each remainder at least twice: 0, 3, 6, then 1, 4, 7, then 2, 5.
    for (std::size_t length = 0; length <= 7; ++length) {
        Bytes bytes;
        for (std::size_t i = 0; i < length; ++i) {
            // The cast wraps the last value: at i = 6 the sum is 0x102, stored as 0x02, so high
            // and low bytes both occur.
            bytes.push_back(static_cast<std::uint8_t>(0xF0 + i * 3));
        }
        d.setData("blob", bytes);
        EXPECT_EQ(d.dataForKey("blob"), bytes) << length;
    }
}

} // namespace
} // namespace quorvel::platform
