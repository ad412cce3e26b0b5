/*
 * Checks a lock file that also records its holder: taking it locks the file with flock and writes
 * the process id, and releasing it empties the file before the next holder comes. An flock lock
 * belongs to one open of the file, not to the process, so a second open in the same test plays the
 * part of another process. Results come back as a value: taken with a descriptor, held elsewhere
 * with the owner's id if readable, or failed with the call and its errno.
 */
#include "Platform/System/LockFile.h"

#include "Platform/System/UniqueFd.h"
#include "QuorvelCore/Sessions/ScratchFolder.h"
#include "Support/FileContents.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace quorvel::platform {
namespace {

using testing::fileContents;
using testing::ScratchFolder;

class LockFileTest : public ::testing::Test {
protected:
    ScratchFolder folder;
    const std::string path = (folder.path() / "mcp.sock.lock").string();

    // Every test starts with an unlocked file holding an old id. The stream is a temporary, so it
    // is closed and its text written out by the end of the statement.
    void SetUp() override { std::ofstream(path) << "4242\n"; }
};

TEST_F(LockFileTest, ReleasingEmptiesTheFileAndLetsTheLockGo) {
    LockFile::Taking taking = LockFile::take(path);
    ASSERT_EQ(taking.outcome, LockFile::Taking::Outcome::taken);
    // The descriptor is passed by reference and is empty afterwards, so it cannot be released a
    // second time by mistake.
    LockFile::emptyAndUnlock(taking.held);
    EXPECT_FALSE(taking.held);
    EXPECT_EQ(fileContents(path), "");
    const UniqueFd next(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(next);
    // `next` keeps this lock until the test ends. flock is only advisory, so the plain write below
    // still goes through.
    EXPECT_EQ(::flock(next.get(), LOCK_EX | LOCK_NB), 0) << "free for the next copy";

    // Only a holder empties it: a release without the lock leaves the next holder's id alone.
    std::ofstream(path, std::ios::trunc) << "4242\n";
    UniqueFd none;
    LockFile::emptyAndUnlock(none);
    EXPECT_EQ(fileContents(path), "4242\n");
}

TEST(LockFilePathTest, IsTheSocketsPathWithALockSuffix) {
    EXPECT_EQ(LockFile::pathFor("/run/user/1000/Quorvel/mcp.sock"), "/run/user/1000/Quorvel/mcp.sock.lock");
}

TEST_F(LockFileTest, AFreeLockIsTakenAndNamesThisProcess) {
    // A longer id left by an earlier holder must not leave digits behind.
    std::ofstream(path, std::ios::trunc) << "123456789012345\n";
    LockFile::Taking taking = LockFile::take(path);
    ASSERT_EQ(taking.outcome, LockFile::Taking::Outcome::taken);
    ASSERT_TRUE(taking.held);
    EXPECT_EQ(taking.error, 0);
    EXPECT_EQ(fileContents(path), std::to_string(::getpid()) + "\n");

    // Held: another open of the file cannot lock it, nor empty it.
    const UniqueFd other(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(other);
    // LOCK_NB makes the attempt fail at once; without it the test would wait for a lock that it
    // holds itself.
    EXPECT_NE(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(fileContents(path), std::to_string(::getpid()) + "\n");

    // Closing the descriptor is enough to free the lock, so `other`, open all along, can now take
    // it.
    taking.held.reset();
    EXPECT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
}

TEST_F(LockFileTest, AMissingFileIsMadePrivate) {
    const std::string fresh = (folder.path() / "fresh.lock").string();
    const LockFile::Taking taking = LockFile::take(fresh);
    ASSERT_EQ(taking.outcome, LockFile::Taking::Outcome::taken);
    // perms::all covers the nine permission bits, so this demands exactly 0600 and not merely that
    // the owner may read and write.
    EXPECT_EQ(std::filesystem::status(fresh).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(fileContents(fresh), std::to_string(::getpid()) + "\n");
}

TEST_F(LockFileTest, AHeldLockGivesTheIdItsHolderWrote) {
    struct Case {
        const char* contents;
        std::optional<pid_t> owner;
    };
    // The newline is optional, but anything besides a positive number gives no owner.
    // 1234567890123 is all digits yet beyond the 2147483647 that a 32-bit pid_t can hold, so it
    // must be refused and not wrapped round to some other id.
    const Case cases[] = {
        {"4242\n", 4242},
        {"4242", 4242},
        {"", std::nullopt},
        {"0\n", std::nullopt},
        {"42x\n", std::nullopt},
        {"-7\n", std::nullopt},
        {"1234567890123\n", std::nullopt},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.contents);
        std::ofstream(path, std::ios::trunc) << each.contents;
        // Lives for one pass, so its lock is gone before the next case begins.
        const UniqueFd holder(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_TRUE(holder);
        ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);

        const LockFile::Taking taking = LockFile::take(path);
        EXPECT_EQ(taking.outcome, LockFile::Taking::Outcome::heldElsewhere);
        EXPECT_FALSE(taking.held);
        EXPECT_EQ(taking.owner, each.owner);
        // The one that fails to get the lock must leave the file as it was: truncating it on
        // opening would wipe out the holder's id.
        EXPECT_EQ(fileContents(path), each.contents);
    }
}

TEST_F(LockFileTest, AFileThatCannotBeOpenedNamesTheCall) {
    const std::string link = (folder.path() / "link.lock").string();
    std::filesystem::create_symlink(path, link);
    const std::string unmade = (folder.path() / "none" / "mcp.sock.lock").string();
    // A symbolic link is refused even though it leads to a free lock file, and a missing folder is
    // not created. The two fail with different errors, so only a non-zero number is asked for.
    for (const std::string& each : {link, unmade}) {
        SCOPED_TRACE(each);
        const LockFile::Taking taking = LockFile::take(each);
        EXPECT_EQ(taking.outcome, LockFile::Taking::Outcome::failed);
        EXPECT_FALSE(taking.held);
        EXPECT_EQ(taking.call, "open");
        EXPECT_NE(taking.error, 0);
    }
    EXPECT_EQ(fileContents(path), "4242\n");
}

} // namespace
} // namespace quorvel::platform
