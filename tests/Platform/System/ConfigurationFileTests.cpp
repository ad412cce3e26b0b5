/*
 * Checks how configuration files are read and replaced on a real file system, inside a temporary
 * folder. Reading tells a missing file from one that cannot be read. Replacing must keep or
 * tighten the file mode, write through symbolic links and leave neither a changed target nor a
 * stray file when it fails. The tests look at contents, mode bits and folder listings, and one
 * passes its own mode setter to force failures.
 */
#include "Platform/System/ConfigurationFile.h"

#include "FileContents.h"
#include "FileModes.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace quorvel::platform {
namespace {

using testing::fileContents;
using testing::modeOf;
using testing::ScopedUmask;
using testing::TemporaryFolder;
using Privacy = ConfigurationFile::Privacy;

// Lists the names directly inside a folder, without descending. Comparing the whole set reveals a
// leftover temporary file whatever its name is.
std::set<std::string> entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(ConfigurationFile, OnlyAMissingFileReadsAsAbsent) {
    TemporaryFolder folder;
    EXPECT_EQ(ConfigurationFile::readIfPresent(folder.file("absent.json")), std::nullopt);
    EXPECT_EQ(ConfigurationFile::readIfPresent(folder.write("there.json", "{}")), "{}");
    std::filesystem::create_symlink(folder.file("gone"), folder.file("dangling.json"));
    // A link whose target is gone reads as absent, the same as a file that is not there.
    EXPECT_EQ(ConfigurationFile::readIfPresent(folder.file("dangling.json")), std::nullopt);
    std::filesystem::create_directory(folder.file("folder.json"));
    EXPECT_THROW(ConfigurationFile::readIfPresent(folder.file("folder.json")), FileIOError);
    std::filesystem::create_directory(folder.file("blocked"));
    folder.write("blocked/x", "");
    // "x" is a plain file used as a folder, so the error is ENOTDIR. It must be thrown: reading it
    // as absent would hide a broken path.
    EXPECT_THROW(ConfigurationFile::readIfPresent(folder.file("blocked/x/y.json")), FileIOError) << "ENOTDIR";
}

TEST(ConfigurationFile, NewFileIsPrivateAndItsFoldersAreMade) {
    TemporaryFolder folder;
    // Under 022 an ordinary new file would come out as 0644, so the 0600 expected below has to be
    // asked for.
    const ScopedUmask mask(022);
    const std::string path = folder.file("a/b/config.json");
    ConfigurationFile::replace(path, "{}\n", Privacy::keepMode);
    EXPECT_EQ(fileContents(path), "{}\n");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(entries(folder.file("a/b")), std::set<std::string>{"config.json"});
}

TEST(ConfigurationFile, AWriteKeepsTheModeUnlessTheFileHoldsASecret) {
    TemporaryFolder folder;
    // Under 077 a newly created 0644 file would end up 0600, so keeping 0644 means the mode is set
    // explicitly after creation.
    const ScopedUmask mask(077);
    const std::string path = folder.write("settings.json", "old", 0644);
    ConfigurationFile::replace(path, "new", Privacy::keepMode);
    EXPECT_EQ(fileContents(path), "new");
    EXPECT_EQ(modeOf(path), 0644u) << "the umask does not narrow the mode the file had";
    // Here ownerOnly overrides the mode the file had: 0644 becomes 0600.
    ConfigurationFile::replace(path, "secret", Privacy::ownerOnly);
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST(ConfigurationFile, ALinkedFileIsWrittenAtItsTargetAndTheLinkStays) {
    TemporaryFolder folder;
    std::filesystem::create_directory(folder.file("dotfiles"));
    folder.write("dotfiles/mcp.json", "old", 0640);
    std::filesystem::create_directory(folder.file("home"));
    // A relative target is resolved from the link's own folder, home, and not from the working
    // directory: home/../dotfiles/mcp.json.
    std::filesystem::create_symlink("../dotfiles/mcp.json", folder.file("home/link.json"));
    std::filesystem::create_symlink(folder.file("home/link.json"), folder.file("home/chain.json"));
    // The path goes through two links, chain.json to link.json to the real file. Putting the new
    // file at the given path would replace the link and leave the target old.
    ConfigurationFile::replace(folder.file("home/chain.json"), "new", Privacy::keepMode);
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("home/chain.json")));
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("home/link.json")));
    EXPECT_EQ(fileContents(folder.file("dotfiles/mcp.json")), "new");
    EXPECT_EQ(modeOf(folder.file("dotfiles/mcp.json")), 0640u);

    // A dangling link gets its target made.
    std::filesystem::create_symlink(folder.file("elsewhere/made.json"), folder.file("home/dangling.json"));
    ConfigurationFile::replace(folder.file("home/dangling.json"), "made", Privacy::keepMode);
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("home/dangling.json")));
    // The folder "elsewhere" did not exist either; missing folders are made at the link's target,
    // not beside the link.
    EXPECT_EQ(fileContents(folder.file("elsewhere/made.json")), "made");

    // A loop of links is refused.
    std::filesystem::create_symlink(folder.file("home/b"), folder.file("home/a"));
    std::filesystem::create_symlink(folder.file("home/a"), folder.file("home/b"));
    EXPECT_THROW(ConfigurationFile::replace(folder.file("home/a"), "x", Privacy::keepMode), FileIOError);
}

TEST(ConfigurationFile, ASecretThatCannotBeMadePrivateIsNotWritten) {
    TemporaryFolder folder;
    const std::string path = folder.write("config.toml", "old", 0644);
    // Takes the place of the call that sets the mode and fails as a system call does: -1 with the
    // reason in errno.
    const auto refuse = [](int, mode_t) {
        errno = EPERM;
        return -1;
    };
    try {
        ConfigurationFile::replace(path, "secret", Privacy::ownerOnly, refuse);
        ADD_FAILURE() << "written";
    } catch (const FileIOError& error) {
        EXPECT_EQ(error.action(), ConfigurationFile::cannotMakePrivate);
        // The error names the file the caller asked for, not the temporary one whose mode could
        // not be set.
        EXPECT_EQ(error.path(), path);
    }
    EXPECT_EQ(fileContents(path), "old");
    EXPECT_EQ(entries(folder.path()), std::set<std::string>{"config.toml"}) << "the new file is gone";

    // A mode setter that "succeeds" without making the file 0600 (the umask took the owner's write bit) does
    // not pass either.
    const auto pretend = [](int, mode_t) { return 0; };
    // This umask clears the owner's write bit: 0600 becomes 0400. The setter reports success, so
    // the actual mode has to be read back to notice.
    const ScopedUmask mask(0200);
    EXPECT_THROW(ConfigurationFile::replace(path, "secret", Privacy::ownerOnly, pretend), FileIOError);
    EXPECT_EQ(fileContents(path), "old");
}

TEST(ConfigurationFile, FailuresLeaveTheTargetAndNoNewFileBehind) {
    TemporaryFolder folder;
    std::filesystem::create_directory(folder.file("folder.json"));
    // The target is an existing folder, which a file cannot replace.
    EXPECT_THROW(ConfigurationFile::replace(folder.file("folder.json"), "x", Privacy::keepMode), FileIOError);
    folder.write("file", "");
    // The parent is a plain file, so no folder can be made there and the failure comes before the
    // target is reached.
    EXPECT_THROW(ConfigurationFile::replace(folder.file("file/below.json"), "x", Privacy::keepMode),
                 FileIOError);
    // Both failed writes share this folder, so one listing covers them: just the two entries the
    // test made remain.
    EXPECT_EQ(entries(folder.path()), (std::set<std::string>{"file", "folder.json"}));
}

} // namespace
} // namespace quorvel::platform
