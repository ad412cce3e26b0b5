/*
 * Checks a store that keeps one text at a fixed path. Writing makes any missing folders, fills a
 * side file named with ".new" added, and renames it over the old file, so a failed write leaves
 * the old contents in place. Reading gives nothing when the file is missing, and other failures
 * arrive as a SecureFileError. secureFileFailureOf catches that error as a value, so the tests can
 * compare its kind, its path and its exact message.
 */
#include "Platform/System/SecureJSONFile.h"

#include "QuorvelCore/Sessions/ScratchFolder.h"
#include "Support/SpecialFiles.h"

#include "Support/FileModes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::platform {
namespace {

using testing::modeOf;
using testing::ScopedUmask;
using testing::ScratchFolder;

template <typename Action> SecureFileError secureFileFailureOf(Action action) {
    try {
        action();
        ADD_FAILURE() << "no SecureFileError thrown";
    } catch (const SecureFileError& error) {
        return error;
    }
    return SecureFileError::unreadable("", "");
}

class SecureJSONFileTest : public ::testing::Test {
protected:
    ScratchFolder folder;
    const std::string path = folder.file("store.json").string();
    // Built from `path`, which is built from `folder`, so these three must stay in this order.
    SecureJSONFile file{path};

    bool sideFileExists() const {
        // symlink_status does not follow links, so a dangling link at the side path still counts
        // as present; plain exists on the path would miss it.
        return std::filesystem::exists(std::filesystem::symlink_status(path + ".new"));
    }
};

TEST_F(SecureJSONFileTest, MissingFoldersAreMadePrivateAndTheFileToo) {
    // Under 0277 a file asked for with 0600 would end up 0400 and a folder asked for with 0700
    // would end up 0500, so the modes below hold only if they are set apart from the umask.
    for (mode_t mask : {mode_t{0}, mode_t{0277}}) {
        SCOPED_TRACE(mask);
        ScratchFolder scratch;
        const std::filesystem::path deep = scratch.path() / "a" / "b" / "store.json";
        {
            ScopedUmask scoped(mask);
            SecureJSONFile(deep.string()).write("{}");
        }
        EXPECT_EQ(modeOf(scratch.path() / "a"), 0700u);
        EXPECT_EQ(modeOf(scratch.path() / "a" / "b"), 0700u);
        EXPECT_EQ(modeOf(deep), 0600u);
        EXPECT_EQ(ScratchFolder::read(deep), "{}");
    }
}

TEST_F(SecureJSONFileTest, AnExistingFolderKeepsItsMode) {
    const std::filesystem::path shared = folder.path() / "shared";
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 0755);
    // The private mode is for folders the write creates; one that may be shared with others is
    // left at 0755.
    SecureJSONFile((shared / "store.json").string()).write("x");
    EXPECT_EQ(modeOf(shared), 0755u);
}

TEST_F(SecureJSONFileTest, AnExistingFileIsReplacedWholeAndMadePrivate) {
    folder.write("store.json", "a much longer old content");
    ::chmod(path.c_str(), 0644);
    // With no mask in force and an old mode of 0644, nothing but the write itself can bring the
    // file to 0600.
    ScopedUmask open(0);
    file.write("new");
    EXPECT_EQ(ScratchFolder::read(path), "new");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_FALSE(sideFileExists());
}

TEST_F(SecureJSONFileTest, WhatLiesAtTheSidePathIsRemovedNeverWrittenThrough) {
    ScratchFolder elsewhere;
    const std::filesystem::path target = elsewhere.write("target", "someone else's");
    // The side path is always the same, so something may already lie there. The link must be
    // removed and a new file made in its place, as opening it for writing would overwrite the
    // target.
    std::filesystem::create_symlink(target, path + ".new");
    file.write("mine");
    EXPECT_EQ(ScratchFolder::read(target), "someone else's");
    EXPECT_EQ(ScratchFolder::read(path), "mine");
    EXPECT_FALSE(sideFileExists());

    // A side file left by an interrupted write.
    folder.write("store.json.new", "half");
    file.write("whole");
    EXPECT_EQ(ScratchFolder::read(path), "whole");
    EXPECT_FALSE(sideFileExists());
}

TEST_F(SecureJSONFileTest, ASideFileThatCannotBeMadeLeavesTheOldFile) {
    folder.write("store.json", "old");
    // A folder with something in it cannot be removed by unlink or rmdir, so the side path stays
    // blocked.
    std::filesystem::create_directories(path + ".new/inside");
    const SecureFileError error = secureFileFailureOf([&] { file.write("new"); });
    EXPECT_EQ(error.kind(), SecureFileError::Case::unwritable);
    // The error's path is the store's own, which the caller knows; the side file appears only in
    // the message.
    EXPECT_EQ(error.path(), path);
    EXPECT_EQ(std::string(error.what()), path + " could not be written: could not create " + path + ".new");
    EXPECT_EQ(ScratchFolder::read(path), "old");
}

TEST_F(SecureJSONFileTest, AFailedRenameLeavesNoSideFile) {
    // Here the side file can be made, and it is the rename onto a directory that fails, so the
    // side file has to be removed on the way out.
    std::filesystem::create_directories(path + "/occupied");
    const SecureFileError error = secureFileFailureOf([&] { file.write("new"); });
    EXPECT_EQ(std::string(error.what()), path + " could not be written: Is a directory");
    EXPECT_FALSE(sideFileExists());
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_F(SecureJSONFileTest, AFolderThatCannotBeMadeFailsTheWrite) {
    folder.write("plain", "a file where a folder should be");
    const std::string inside = folder.file("plain").string() + "/sub/store.json";
    const SecureFileError error = secureFileFailureOf([&] { SecureJSONFile(inside).write("x"); });
    EXPECT_EQ(error.path(), inside);
    // Only the start is fixed; the reason after the colon is left open, and is printed if the
    // check fails.
    EXPECT_TRUE(std::string(error.what()).starts_with(inside + " could not be written: ")) << error.what();
}

TEST_F(SecureJSONFileTest, OnlyAMissingFileReadsAsNothing) {
    EXPECT_EQ(file.read(), std::nullopt);
    // Missing folders above the file count as a missing file too, and reading does not create
    // them.
    EXPECT_EQ(SecureJSONFile(folder.file("no/such/store.json").string()).read(), std::nullopt);

    // The byte 0xFF never occurs in valid UTF-8. It comes back as the three bytes of U+FFFD, so 10
    // bytes written are read as 12: the text read is valid UTF-8 but need not equal what was
    // written.
    file.write("text \xff end");
    EXPECT_EQ(file.read(), "text \xEF\xBF\xBD end");

    struct Case {
        const char* name;
        /// Makes what lies in the way in `scratch`; returns the path to read.
        std::function<std::string(const ScratchFolder&)> make;
        std::string reason;
    };
    // Each of these has to be told apart from a missing file, or a caller would take a blocked
    // store for an empty one. The last is the closest: the file is not there either, but the
    // lookup fails with ENOTDIR instead of ENOENT.
    const Case cases[] = {
        {"a folder",
         [](const ScratchFolder& scratch) {
             std::filesystem::create_directory(scratch.file("store.json"));
             return scratch.file("store.json").string();
         },
         "Is a directory"},
        {"a FIFO",
         [](const ScratchFolder& scratch) {
             // The read has to come back with an error here, not wait for a writer.
             testing::makeFifo(scratch.file("store.json"));
             return scratch.file("store.json").string();
         },
         "Is a FIFO, not a regular file"},
        {"a file where its folder should be",
         [](const ScratchFolder& scratch) {
             scratch.write("plain", "x");
             return scratch.file("plain").string() + "/store.json";
         },
         "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        const std::string target = c.make(scratch);
        const SecureFileError error = secureFileFailureOf([&] { SecureJSONFile(target).read(); });
        EXPECT_EQ(error.kind(), SecureFileError::Case::unreadable);
        EXPECT_EQ(error.path(), target);
        EXPECT_EQ(std::string(error.what()), target + " could not be read: " + c.reason);
    }
}

TEST(SecureJSONFileMessages, AnUnknownErrorNumberIsNamedByItsNumber) {
    EXPECT_EQ(SecureJSONFile::systemMessage(EISDIR), "Is a directory");
    // A number the system has no text for is shown as "errno" and the number, not in the C
    // library's own wording for unknown errors.
    EXPECT_EQ(SecureJSONFile::systemMessage(98765), "errno 98765");
}

} // namespace
} // namespace quorvel::platform
