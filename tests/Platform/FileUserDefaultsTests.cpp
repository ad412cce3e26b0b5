#include "Platform/UserDefaults/FileUserDefaults.h"

#include "FileModes.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/ScratchFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <latch>
#include <map>
#include <sys/stat.h>
#include <thread>

namespace quorvel::platform {
namespace {

using quorvel::testing::LogCapture;
using quorvel::testing::modeOf;
using quorvel::testing::ScratchFolder;

/// Points HOME and the XDG folders at private folders for the test, and restores them afterwards.
class FileUserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* value = std::getenv(name);
            saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        file = FileUserDefaults::standardFile();
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    FileUserDefaults make() const { return FileUserDefaults(file, log.logger()); }
    nlohmann::json fileJson() const { return nlohmann::json::parse(ScratchFolder::read(file)); }

    ScratchFolder home;
    LogCapture log;
    std::filesystem::path file;
    std::map<std::string, std::optional<std::string>> saved;
};

TEST(FileUserDefaultsLocation, ConfigurationFolderRules) {
    struct Case {
        std::optional<std::string_view> xdg;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/x/cfg", "/x/cfg/com.orvantide.quorvel/defaults.json"},
        {std::nullopt, "/home/u/.config/com.orvantide.quorvel/defaults.json"},
        {"", "/home/u/.config/com.orvantide.quorvel/defaults.json"},
        {"relative/cfg", "/home/u/.config/com.orvantide.quorvel/defaults.json"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileUserDefaults::standardFile(c.xdg, "/home/u").string(), c.expected);
    }
}

TEST_F(FileUserDefaultsTest, StandardFileFollowsTheEnvironment) {
    EXPECT_EQ(file, home.path() / "config" / "com.orvantide.quorvel" / "defaults.json");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(FileUserDefaults::standardFile(),
              home.path() / ".config" / "com.orvantide.quorvel" / "defaults.json");
}

TEST_F(FileUserDefaultsTest, ValuesPersistAcrossInstancesInAReadableJsonObject) {
    {
        FileUserDefaults writer = make();
        writer.setBool("grant.calendar", true);
        writer.setInteger("value.answered", 3);
        writer.setString("connections.auth", "token");
        writer.setData("messages.databaseBookmark", {0x00, 0x01, 0xFF});
        writer.setStringList("telemetry.sent", {"activation", "install"});
    }
    EXPECT_EQ(fileJson(), nlohmann::json::parse(R"({"connections.auth": "token", "grant.calendar": true,
        "messages.databaseBookmark": {"data": "AAH/"}, "telemetry.sent": ["activation", "install"],
        "value.answered": 3})"));

    FileUserDefaults reader = make();
    EXPECT_TRUE(reader.boolForKey("grant.calendar"));
    EXPECT_EQ(reader.integerForKey("value.answered"), 3);
    EXPECT_EQ(reader.stringForKey("connections.auth"), "token");
    EXPECT_EQ(reader.dataForKey("messages.databaseBookmark"), (UserDefaults::Bytes{0x00, 0x01, 0xFF}));
    EXPECT_EQ(reader.stringListForKey("telemetry.sent"), (UserDefaults::StringList{"activation", "install"}));
    EXPECT_EQ(log.text(), "");
}

TEST_F(FileUserDefaultsTest, OnlyArraysOfTextsReadAsStringLists) {
    std::filesystem::create_directories(file.parent_path());
    {
        std::ofstream(file) << R"({"texts": ["a", "b"], "empty": [], "mixed": ["a", 1], "numbers": [1, 2],
            "nested": [["a"]], "nulls": [null], "object": {"a": "b"}, "text": "a", "flag": true})";
    }
    FileUserDefaults defaults = make();
    using List = UserDefaults::StringList;
    EXPECT_EQ(defaults.stringListForKey("texts"), (List{"a", "b"}));
    EXPECT_EQ(defaults.stringListForKey("empty"), List{});
    for (const char* key : {"mixed", "numbers", "nested", "nulls", "object", "text", "flag"}) {
        EXPECT_EQ(defaults.stringListForKey(key), std::nullopt) << key;
    }
    for (const char* key : {"mixed", "numbers", "nested", "nulls", "object"}) {
        EXPECT_EQ(defaults.objectForKey(key), std::nullopt) << key;
    }
}

TEST_F(FileUserDefaultsTest, FolderIsPrivateFileIsPrivateAndNothingIsLeftAside) {
    ::umask(0);
    make().setBool("grant.maps", true);
    ::umask(022);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(modeOf(file.parent_path().parent_path()), 0700u) << "a configuration folder it had to create";
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".new"));
}

TEST_F(FileUserDefaultsTest, AnExistingFolderIsMadePrivateAndAnExistingFileKeepsItsValues) {
    std::filesystem::create_directories(file.parent_path());
    ::chmod(file.parent_path().c_str(), 0755);
    { std::ofstream(file) << R"({"kept": "yes", "ratio": 1.5, "list": [1, 2]})"; }
    ::chmod(file.c_str(), 0644);
    FileUserDefaults defaults = make();
    EXPECT_EQ(defaults.stringForKey("kept"), "yes");
    EXPECT_EQ(defaults.objectForKey("ratio"), std::nullopt) << "a kind it does not hold reads as absent";
    defaults.setBool("grant.maps", true);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(fileJson(), nlohmann::json::parse(R"({"kept": "yes", "ratio": 1.5, "list": [1, 2],
        "grant.maps": true})"))
        << "values of other kinds stay in the file";
}

TEST_F(FileUserDefaultsTest, AChangeMadeByAnotherWriterIsSeenAtTheNextRead) {
    FileUserDefaults first = make();
    FileUserDefaults second = make();
    first.setBool("grant.mail", true);
    EXPECT_TRUE(second.boolForKey("grant.mail"));
    second.setBool("grant.mail", false);
    second.setInteger("value.answered", 7);
    EXPECT_FALSE(first.boolForKey("grant.mail"));
    EXPECT_EQ(first.integerForKey("value.answered"), 7);
    second.removeObjectForKey("value.answered");
    EXPECT_EQ(first.objectForKey("value.answered"), std::nullopt);

    // A writer that knows an older version keeps the other's values.
    first.setBool("grant.notes", true);
    EXPECT_EQ(fileJson(), nlohmann::json::parse(R"({"grant.mail": false, "grant.notes": true})"));

    std::filesystem::remove(file);
    EXPECT_EQ(first.objectForKey("grant.mail"), std::nullopt) << "a removed file holds nothing";
}

TEST_F(FileUserDefaultsTest, ACorruptFileIsKeptAsideAndTheDefaultsStartEmpty) {
    for (const std::string contents : {"{\"grant.maps\": tru", "[1, 2]", ""}) {
        std::filesystem::create_directories(file.parent_path());
        { std::ofstream(file, std::ios::trunc) << contents; }
        std::filesystem::remove(file.string() + ".corrupt");
        LogCapture caseLog;
        FileUserDefaults defaults(file, caseLog.logger());
        EXPECT_EQ(defaults.objectForKey("grant.maps"), std::nullopt) << contents;
        EXPECT_EQ(ScratchFolder::read(file.string() + ".corrupt"), contents);
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(caseLog.count("error: user defaults file unreadable path=" + file.string()), 1u)
            << caseLog.text();
        EXPECT_EQ(caseLog.count("kept=" + file.string() + ".corrupt"), 1u) << caseLog.text();

        defaults.setBool("grant.weather", true);
        EXPECT_EQ(fileJson(), nlohmann::json::parse(R"({"grant.weather": true})"));
        EXPECT_EQ(ScratchFolder::read(file.string() + ".corrupt"), contents);
        EXPECT_EQ(caseLog.count("unreadable"), 1u) << caseLog.text();
    }
}

TEST_F(FileUserDefaultsTest, AFailedWriteIsLoggedAndTheValueStaysInMemory) {
    std::filesystem::create_directories(file.parent_path().parent_path());
    home.write("config/com.orvantide.quorvel", "a file where the folder should be");
    FileUserDefaults defaults = make();
    defaults.setBool("grant.contacts", true);
    EXPECT_TRUE(defaults.boolForKey("grant.contacts"));
    EXPECT_EQ(log.count("error: user defaults not saved path=" + file.string()), 1u) << log.text();

    std::filesystem::remove(file.parent_path());
    defaults.setBool("grant.reminders", true);
    EXPECT_EQ(fileJson(), nlohmann::json::parse(R"({"grant.contacts": true, "grant.reminders": true})"));
}

TEST_F(FileUserDefaultsTest, ConcurrentWritersLoseNothing) {
    // Two instances stand for two processes: they share only the file and its folder lock.
    FileUserDefaults first = make();
    FileUserDefaults second = make();
    constexpr int threadsPerInstance = 4;
    constexpr int keysPerThread = 25;
    std::latch start(2 * threadsPerInstance);
    std::vector<std::thread> writers;
    for (int t = 0; t < 2 * threadsPerInstance; ++t) {
        writers.emplace_back([&, t] {
            FileUserDefaults& target = t % 2 == 0 ? first : second;
            start.arrive_and_wait();
            for (int k = 0; k < keysPerThread; ++k) {
                target.setInteger("key." + std::to_string(t) + "." + std::to_string(k), t * 1000 + k);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    FileUserDefaults reader = make();
    for (int t = 0; t < 2 * threadsPerInstance; ++t) {
        for (int k = 0; k < keysPerThread; ++k) {
            ASSERT_EQ(reader.integerForKey("key." + std::to_string(t) + "." + std::to_string(k)),
                      t * 1000 + k)
                << t << "." << k;
        }
    }
    EXPECT_EQ(fileJson().size(), static_cast<std::size_t>(2 * threadsPerInstance * keysPerThread));
    EXPECT_EQ(log.text(), "");
}

} // namespace
} // namespace quorvel::platform
