// The HTTP endpoint's preferences in user defaults.
#include "QuorvelApp/Connections/DefaultsConnectionPreferences.h"

#include "Platform/UserDefaults/FileUserDefaults.h"
#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/ScratchFolder.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

struct Fixture {
    std::shared_ptr<platform::InMemoryUserDefaults> defaults =
        std::make_shared<platform::InMemoryUserDefaults>();
    DefaultsConnectionPreferences preferences{defaults};
};

TEST(DefaultsConnectionPreferences, FreshInstall) {
    Fixture f;
    EXPECT_EQ(f.preferences.auth(), EndpointAuth::token);
    EXPECT_TRUE(f.preferences.requiresCredential());
    EXPECT_FALSE(f.preferences.askBeforeConnect());
    EXPECT_FALSE(f.preferences.localAddressEnabled(false));
    EXPECT_TRUE(f.preferences.localAddressEnabled(true));
}

TEST(DefaultsConnectionPreferences, AuthFallsBackToTheOlderFlagForUnknownTexts) {
    struct Case {
        std::optional<std::string> auth;
        std::optional<bool> requireKey;
        EndpointAuth expected;
    };
    const Case cases[] = {
        {"approval", std::nullopt, EndpointAuth::approval},
        {"open", true, EndpointAuth::open},
        {"Open", std::nullopt, EndpointAuth::token},
        {"APPROVAL", false, EndpointAuth::open},
        {" token", false, EndpointAuth::open},
        {std::nullopt, false, EndpointAuth::open},
        {std::nullopt, true, EndpointAuth::token},
    };
    for (const auto& c : cases) {
        Fixture f;
        if (c.auth) {
            f.defaults->setString(DefaultsConnectionPreferences::authKey, *c.auth);
        }
        if (c.requireKey) {
            f.defaults->setBool(DefaultsConnectionPreferences::requireKeyKey, *c.requireKey);
        }
        EXPECT_EQ(f.preferences.auth(), c.expected) << c.auth.value_or("(none)");
    }
}

TEST(DefaultsConnectionPreferences, SetAuthWritesBothKeysAndEveryInstanceAgrees) {
    Fixture f;
    DefaultsConnectionPreferences other(f.defaults);
    f.preferences.setAuth(EndpointAuth::open);
    EXPECT_EQ(f.defaults->stringForKey("connections.auth"), "open");
    EXPECT_FALSE(f.defaults->boolForKey("connections.requireKey"));
    EXPECT_EQ(other.auth(), EndpointAuth::open);
    f.preferences.setAuth(EndpointAuth::approval);
    EXPECT_EQ(f.defaults->stringForKey("connections.auth"), "approval");
    EXPECT_TRUE(f.defaults->boolForKey("connections.requireKey"));
}

TEST(DefaultsConnectionPreferences, AStoredLocalAddressSwitchOverridesTheConnections) {
    Fixture f;
    f.defaults->setBool("connections.localAddress", false);
    EXPECT_FALSE(f.preferences.localAddressEnabled(true));
    f.defaults->setBool("connections.localAddress", true);
    EXPECT_TRUE(f.preferences.localAddressEnabled(false));
    f.defaults->setBool("connections.askBefore", true);
    EXPECT_TRUE(f.preferences.askBeforeConnect());
}

TEST(DefaultsConnectionPreferences, ASwitchOfTheWrongTypeInTheFileIsToldOnceWithTheTypeExpected) {
    testing::ScratchFolder folder;
    testing::LogCapture log;
    folder.write("defaults.json", R"({"connections.localAddress": "yes", "connections.askBefore": 1.5})");
    DefaultsConnectionPreferences preferences(
        std::make_shared<platform::FileUserDefaults>(folder.file("defaults.json"), log.logger()));
    for (int read = 0; read < 3; ++read) {
        EXPECT_FALSE(preferences.localAddressEnabled(true)) << "stored, so the connections do not decide";
        EXPECT_FALSE(preferences.askBeforeConnect());
    }
    EXPECT_EQ(log.count("error: user defaults value of the wrong type key=connections.localAddress "
                        "expected=boolean value=\"\\\"yes\\\"\"\n"),
              1u)
        << log.text();
    EXPECT_EQ(log.count("key=connections.askBefore expected=boolean value=1.5\n"), 1u) << log.text();
    EXPECT_EQ(log.count("wrong type"), 2u) << log.text();
}

} // namespace
} // namespace quorvel
