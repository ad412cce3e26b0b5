#include "QuorvelApp/Grants/FileGrantStore.h"

#include "QuorvelCore/Grants/GrantsFileError.h"
#include "QuorvelCore/Sessions/ScratchFolder.h"
#include "Support/SpecialFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unordered_set>

namespace quorvel {
namespace {

using testing::callReadingFifo;
using testing::makeFifo;
using testing::makeSocketFile;
using testing::ScratchFolder;

const std::string kExpectedApps = "(expected one of calendar, reminders, contacts, mail, notes, messages, "
                                  "maps, weather, location, shortcuts)";

std::string unreadableText(const std::filesystem::path& file, std::string_view underlying) {
    return "QUORVEL_GRANTS_FILE is not a readable JSON array of app ids: " + file.string() + " (" +
           std::string(underlying) + ")";
}

/// The message `isEnabled(app)` throws; fails the test when it answers instead.
std::string failure(const FileGrantStore& store, ManagedApp app) {
    try {
        const bool answer = store.isEnabled(app);
        ADD_FAILURE() << "answered " << answer << " for " << app.rawValue();
    } catch (const GrantsFileError& error) {
        return error.what();
    }
    return {};
}

/// Tests wait for nothing: a text that does not decode is read again at once.
const FileGrantStore::Pause noPause = [] {};

class FileGrantStoreTest : public ::testing::Test {
protected:
    ScratchFolder folder;
};

TEST_F(FileGrantStoreTest, ListedAppsAreOnAndAllOthersOff) {
    struct Case {
        std::string contents;
        std::unordered_set<ManagedApp> enabled;
    };
    const std::vector<Case> cases = {
        {"[]", {}},
        {R"(["calendar"])", {ManagedApp::calendar}},
        {R"( [ "maps" , "calendar", "maps" ] )", {ManagedApp::calendar, ManagedApp::maps}},
        {"\xEF\xBB\xBF[\"weather\"]\n", {ManagedApp::weather}},
        {R"(["calendar","reminders","contacts","mail","notes","messages","maps","weather","location","shortcuts"])",
         {ManagedApp::allCases().begin(), ManagedApp::allCases().end()}},
    };
    for (const Case& c : cases) {
        const FileGrantStore store(folder.write("grants.json", c.contents), noPause);
        for (ManagedApp app : ManagedApp::allCases()) {
            EXPECT_EQ(store.isEnabled(app), c.enabled.contains(app)) << c.contents << " / " << app.rawValue();
        }
    }
}

TEST_F(FileGrantStoreTest, AnUnknownEntryFailsEveryQueryNamingTheFirstSuchEntry) {
    const FileGrantStore store(folder.write("grants.json", R"(["calendar", "Calendar", " maps"])"), noPause);
    for (ManagedApp app : ManagedApp::allCases()) {
        EXPECT_EQ(failure(store, app), "QUORVEL_GRANTS_FILE names an unknown app: Calendar " + kExpectedApps);
    }
    try {
        store.isEnabled(ManagedApp::calendar);
    } catch (const GrantsFileError& error) {
        EXPECT_EQ(error.kind(), GrantsFileError::Case::unknownApp);
        EXPECT_EQ(error.entry(), "Calendar");
    }
}

TEST_F(FileGrantStoreTest, ADecodingFailureCarriesThePathAndTheDecodersMessage) {
    struct Case {
        std::string contents;
        std::string underlying;
    };
    const std::vector<Case> cases = {
        {R"({"calendar": true})", "type must be array, but is object"},
        {R"(["calendar", 3])", "type must be string, but is number"},
        {R"(["calendar", null])", "type must be string, but is null"},
        {R"("calendar")", "type must be array, but is string"},
    };
    for (const Case& c : cases) {
        const auto file = folder.write("grants.json", c.contents);
        const FileGrantStore store(file, noPause);
        EXPECT_EQ(failure(store, ManagedApp::maps), unreadableText(file, c.underlying)) << c.contents;
    }
}

TEST_F(FileGrantStoreTest, TextThatIsNotJsonIsUnreadable) {
    for (const std::string contents :
         {"", "calendar", "[\"calendar\",]", "[\"calendar\"] []", "[\"\xC3\x28\"]"}) {
        const auto file = folder.write("grants.json", contents);
        const std::string text = failure(FileGrantStore(file, noPause), ManagedApp::calendar);
        EXPECT_TRUE(text.starts_with(unreadableText(file, "parse error").substr(0, text.find(" (") + 2)))
            << contents << ": " << text;
        EXPECT_NE(text.find(" (parse error at line 1, column "), std::string::npos)
            << contents << ": " << text;
        EXPECT_TRUE(text.ends_with(")")) << text;
        EXPECT_EQ(text.find("[json.exception"), std::string::npos) << text;
    }
}

TEST_F(FileGrantStoreTest, AFileThatCannotBeReadIsUnreadable) {
    const auto missing = folder.file("absent.json");
    EXPECT_EQ(failure(FileGrantStore(missing, noPause), ManagedApp::notes),
              unreadableText(missing, "No such file or directory"));
    EXPECT_EQ(failure(FileGrantStore(folder.path(), noPause), ManagedApp::notes),
              unreadableText(folder.path(), "Is a directory"));
    try {
        FileGrantStore(missing, noPause).isEnabled(ManagedApp::notes);
    } catch (const GrantsFileError& error) {
        EXPECT_EQ(error.kind(), GrantsFileError::Case::unreadable);
        EXPECT_EQ(error.path(), missing.string());
        EXPECT_EQ(error.underlying(), "No such file or directory");
    }
}

TEST_F(FileGrantStoreTest, AFileThatIsNotARegularFileIsRefusedWithoutWaiting) {
    const auto fifo = folder.file("grants.json");
    makeFifo(fifo);
    const auto socket = folder.file("grants.sock");
    makeSocketFile(socket);
    struct Case {
        std::filesystem::path file;
        std::string underlying;
    };
    for (const Case& c :
         {Case{fifo, "Is a FIFO, not a regular file"}, Case{socket, "Is a socket, not a regular file"},
          Case{"/dev/null", "Is a character device, not a regular file"}}) {
        const FileGrantStore store(c.file, noPause);
        for (ManagedApp app : {ManagedApp::calendar, ManagedApp::shortcuts}) {
            EXPECT_EQ(callReadingFifo(fifo, [&] { return failure(store, app); }),
                      unreadableText(c.file, c.underlying));
        }
    }
}

TEST_F(FileGrantStoreTest, TheFileIsReadAgainAtEveryCall) {
    const auto file = folder.write("grants.json", "[]");
    const FileGrantStore store(file, noPause);
    EXPECT_FALSE(store.isEnabled(ManagedApp::mail));
    folder.write("grants.json", R"(["mail"])");
    EXPECT_TRUE(store.isEnabled(ManagedApp::mail));
    folder.write("grants.json", R"(["Mail"])");
    EXPECT_EQ(failure(store, ManagedApp::mail),
              "QUORVEL_GRANTS_FILE names an unknown app: Mail " + kExpectedApps);
    std::filesystem::remove(file);
    EXPECT_EQ(failure(store, ManagedApp::mail), unreadableText(file, "No such file or directory"));
    folder.write("grants.json", R"(["mail"])");
    EXPECT_TRUE(store.isEnabled(ManagedApp::mail));
}

TEST_F(FileGrantStoreTest, AFileCaughtHalfWrittenIsReadAgainOnceItSettles) {
    // An editor truncates the file, then writes it; the pause stands for the time between its writes.
    struct Case {
        const char* name;
        std::vector<std::string> between;
    };
    const std::vector<Case> cases = {
        {"truncated", {""}},
        {"half written", {R"(["calendar", "ma)"}},
        {"written in three steps", {"", "[", R"(["calendar")"}},
    };
    for (const Case& c : cases) {
        const auto file = folder.write("grants.json", R"(["calendar"])");
        std::size_t step = 0;
        const FileGrantStore store(file, [&] {
            ++step;
            folder.write("grants.json",
                         step < c.between.size() ? c.between[step] : R"(["calendar", "maps"])");
        });
        ASSERT_FALSE(store.isEnabled(ManagedApp::maps)) << c.name;
        folder.write("grants.json", c.between[0]);
        EXPECT_TRUE(store.isEnabled(ManagedApp::maps)) << c.name;
        EXPECT_EQ(step, c.between.size()) << c.name << ": one pause for each state the file went through";
    }
}

TEST_F(FileGrantStoreTest, AFileThatKeepsChangingLeavesTheLastListInForce) {
    const auto file = folder.write("grants.json", R"(["maps"])");
    bool changing = false;
    int pauses = 0;
    const FileGrantStore store(file, [&] {
        ++pauses;
        if (changing) {
            folder.write("grants.json", "[" + std::string(static_cast<std::size_t>(pauses), ' '));
        }
    });
    ASSERT_TRUE(store.isEnabled(ManagedApp::maps));
    changing = true;
    folder.write("grants.json", "[");
    EXPECT_TRUE(store.isEnabled(ManagedApp::maps)) << "the list last read";
    EXPECT_GT(pauses, 1);

    changing = false;
    pauses = 0;
    folder.write("grants.json", "[");
    EXPECT_TRUE(
        failure(store, ManagedApp::maps).starts_with(unreadableText(file, "parse error").substr(0, 40)));
    EXPECT_EQ(pauses, 1) << "a text that stayed the same over the pause is judged";
}

} // namespace
} // namespace quorvel
