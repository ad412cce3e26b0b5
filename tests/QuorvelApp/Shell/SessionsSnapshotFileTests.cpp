// The snapshot file of a fake run: QUORVEL_SESSIONS_FILE replaced whole with the registry's newest list.
#include "FileModes.h"
#include "Platform/MainQueue/ManualMainQueue.h"
#include "QuorvelApp/Shell/AppEnvironment.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/ScratchFolder.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"
#include "QuorvelCore/Sessions/SessionTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace quorvel {
namespace {

using testing::LogCapture;
using testing::modeOf;
using testing::ScratchFolder;

const Instant sessionsOpenAt = utcInstant(2026, 3, 14, 9, 0, 0);

class SessionsSnapshotFileTest : public ::testing::Test {
protected:
    // Goes through AppEnvironment and not the registry's constructor, because the writing of the
    // file is set up there. The fake setting is needed, as the sessions file is refused without
    // it.
    std::shared_ptr<SessionRegistry> registry(const std::filesystem::path& file) {
        return AppEnvironment::makeSessionRegistry(
            AppEnvironment::Environment{{"QUORVEL_ADAPTERS", "fake"},
                                        {"QUORVEL_SESSIONS_FILE", file.string()}},
            log.logger(), mainQueue);
    }

    // Each test holds its registry in a local variable, which is destroyed before these members.
    // The registry's last write can therefore still use the logger and the folder.
    LogCapture log;
    platform::ManualMainQueue mainQueue;
    ScratchFolder folder;
};

TEST_F(SessionsSnapshotFileTest, HoldsAnEmptyArrayFromCreationThenTheNewestList) {
    const auto file = folder.file("sessions.json");
    auto sessions = registry(file);
    // No flush comes first: the file exists as soon as the registry does.
    EXPECT_EQ(ScratchFolder::read(file), "[]");

    const auto first = sessions->opened(sessionsOpenAt, Session::Via::socket());
    sessions->opened(sessionsOpenAt, Session::Via::http("K", ConnectionName::assistant(Assistant::zed)));
    sessions->initialized(first, {"CLAUDE-CODE", "3"});
    sessions->answered(first);
    // A reader of the file has to flush first, because changes to the registry need not have
    // reached the disk when the calls return.
    sessions->flush();
    EXPECT_EQ(ScratchFolder::read(file), SessionTable::encodeSnapshot(sessions->sessions()));
    sessions->closed(first);
    // Ids count up from 1, so the second session opened is 2.
    sessions->closed(2);
    sessions->flush();
    EXPECT_EQ(ScratchFolder::read(file), "[]");

    EXPECT_EQ(modeOf(file), 0600u);
    // The new content goes to a neighbour with the suffix ".new" that takes the file's place, so
    // none may be left behind.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".new"));
    EXPECT_EQ(log.count("error"), 0u) << log.text();
}

// The aside file left from an earlier run is readable by others. If it were reused with its old
// mode, the finished file would be 0644, so the mode has to be set again.
TEST_F(SessionsSnapshotFileTest, ReplacesAnyFileThereAndResetsTheModeOfALeftoverAside) {
    const auto file = folder.write("sessions.json", "stale");
    folder.write("sessions.json.new", "leftover");
    ::chmod((file.string() + ".new").c_str(), 0644);
    auto sessions = registry(file);
    EXPECT_EQ(ScratchFolder::read(file), "[]");
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST_F(SessionsSnapshotFileTest, AFailedWriteIsLoggedWithThePathAndTheNextPublicationTriesAgain) {
    const auto missing = folder.file("not-yet");
    const auto file = missing / "sessions.json";
    auto sessions = registry(file);
    const auto id = sessions->opened(sessionsOpenAt, Session::Via::socket());
    sessions->flush();
    EXPECT_EQ(sessions->sessions().size(), 1u);
    // Two failures: the empty list at creation and the list after the session opened. Neither
    // stops the registry, which still holds the session in memory.
    EXPECT_EQ(log.count("error: sessions snapshot not written path=" + file.string() + " error="), 2u)
        << log.text();
    EXPECT_NE(log.text().find("No such file or directory"), std::string::npos) << log.text();

    std::filesystem::create_directory(missing);
    sessions->answered(id);
    sessions->flush();
    EXPECT_EQ(ScratchFolder::read(file), SessionTable::encodeSnapshot(sessions->sessions()));
    // Still 2 once the folder exists, so the third write succeeded without another log line.
    EXPECT_EQ(log.count("sessions snapshot not written"), 2u);
}

TEST_F(SessionsSnapshotFileTest, TheFinalListIsWrittenWhenTheRegistryEnds) {
    const auto file = folder.file("sessions.json");
    auto sessions = registry(file);
    sessions->opened(sessionsOpenAt, Session::Via::socket());
    sessions->answered(1);
    // Encoded before the reset, since the registry cannot be asked afterwards.
    const std::string final = SessionTable::encodeSnapshot(sessions->sessions());
    // This is the last reference, so the registry is destroyed here. No flush was called: the
    // destruction itself has to finish the pending write before it returns.
    sessions.reset();
    EXPECT_EQ(ScratchFolder::read(file), final);
}

} // namespace
} // namespace quorvel
