#include "Platform/System/LockFile.h"

#include "Platform/System/UniqueFd.h"
#include "QuorvelCore/Sessions/ScratchFolder.h"
#include "Support/FileContents.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>

namespace quorvel::platform {
namespace {

using testing::fileContents;
using testing::ScratchFolder;

class LockFileTest : public ::testing::Test {
protected:
    ScratchFolder folder;
    const std::string path = (folder.path() / "mcp.sock.lock").string();

    void SetUp() override { std::ofstream(path) << "4242\n"; }
};

TEST_F(LockFileTest, AnUnheldFileIsEmptied) {
    EXPECT_TRUE(LockFile::emptyIfUnheld(path));
    EXPECT_EQ(fileContents(path), "");
}

TEST_F(LockFileTest, AFileAnotherCopyHoldsKeepsItsId) {
    // A separate open of the file, as another process's: its lock excludes this one's.
    const UniqueFd holder(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(holder);
    ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(LockFile::emptyIfUnheld(path));
    EXPECT_EQ(fileContents(path), "4242\n");
}

TEST_F(LockFileTest, NoFileIsNoneMadeAndALinkIsNotFollowed) {
    const std::string missing = (folder.path() / "none.lock").string();
    EXPECT_TRUE(LockFile::emptyIfUnheld(missing));
    EXPECT_FALSE(std::filesystem::exists(missing));

    const std::string link = (folder.path() / "link.lock").string();
    std::filesystem::create_symlink(path, link);
    EXPECT_FALSE(LockFile::emptyIfUnheld(link));
    EXPECT_EQ(fileContents(path), "4242\n");
}

} // namespace
} // namespace quorvel::platform
