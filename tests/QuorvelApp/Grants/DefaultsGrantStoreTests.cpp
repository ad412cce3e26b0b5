// The apps switched on, kept in user defaults.
#include "QuorvelApp/Grants/DefaultsGrantStore.h"

#include "Platform/UserDefaults/FileUserDefaults.h"
#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/ScratchFolder.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A key that was never written reads as off. After the three calls only calendar is on: shortcuts
// was switched on and then off again.
TEST(DefaultsGrantStore, EveryAppIsOffUntilSwitchedOn) {
    auto defaults = std::make_shared<platform::InMemoryUserDefaults>();
    DefaultsGrantStore store(defaults);
    for (ManagedApp app : ManagedApp::allCases()) {
        EXPECT_FALSE(store.isEnabled(app)) << app.rawValue();
    }
    store.setEnabled(true, ManagedApp::calendar);
    store.setEnabled(true, ManagedApp::shortcuts);
    store.setEnabled(false, ManagedApp::shortcuts);
    for (ManagedApp app : ManagedApp::allCases()) {
        EXPECT_EQ(store.isEnabled(app), app == ManagedApp::calendar) << app.rawValue();
    }
    // Each choice is stored as a boolean under "grant." and the app's raw value. Switching off
    // stores false and does not remove the key.
    EXPECT_EQ(defaults->objectForKey("grant.calendar"), platform::UserDefaults::Value(true));
    EXPECT_EQ(defaults->objectForKey("grant.shortcuts"), platform::UserDefaults::Value(false));
}

TEST(DefaultsGrantStore, ReadsTheKeyOfEachAppWrittenByOthers) {
    auto defaults = std::make_shared<platform::InMemoryUserDefaults>();
    DefaultsGrantStore store(defaults);
    for (ManagedApp app : ManagedApp::allCases()) {
        // Written straight to the defaults after the store was built, so the store must look the
        // key up on each call and not keep a copy.
        defaults->setBool("grant." + std::string(app.rawValue()), true);
        EXPECT_TRUE(store.isEnabled(app)) << app.rawValue();
        // Switches the app off again, which leaves grant.calendar at false for the last check.
        defaults->setBool("grant." + std::string(app.rawValue()), false);
    }
    // Neither a different case nor the bare name without its prefix counts as calendar's key, so
    // calendar stays off.
    defaults->setBool("grant.Calendar", true);
    defaults->setBool("calendar", true);
    EXPECT_FALSE(store.isEnabled(ManagedApp::calendar));
}

TEST(DefaultsGrantStore, ChoicesPersistInTheUserDefaultsFile) {
    testing::ScratchFolder folder;
    testing::LogCapture log;
    // The parent folder does not exist yet at this point, so the defaults have to make it when
    // they save.
    const auto file = folder.path() / "com.orvantide.quorvel" / "defaults.json";
    // This store and its defaults are temporaries that are gone at the end of the statement. The
    // second pair can therefore know of the choice only from the file.
    DefaultsGrantStore(std::make_shared<platform::FileUserDefaults>(file, log.logger()))
        .setEnabled(true, ManagedApp::messages);
    DefaultsGrantStore reopened(std::make_shared<platform::FileUserDefaults>(file, log.logger()));
    EXPECT_TRUE(reopened.isEnabled(ManagedApp::messages));
    EXPECT_FALSE(reopened.isEnabled(ManagedApp::mail));
}

} // namespace
} // namespace quorvel
