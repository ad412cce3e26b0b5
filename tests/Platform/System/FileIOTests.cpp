/*
 * Runs whole-file replacement, whole and bounded reads, and the making of private folders against
 * a real file system, then checks contents, mode bits and the names left behind. Each fixture owns
 * a scratch folder, so tests leave nothing for one another. A thrown FileIOError is turned into a
 * value by fileIOFailureOf, and expectError compares its parts with the system's text for an
 * errno. The replacement tests run once for each durability, because the visible result must be
 * the same with and without flushing.
 */
#include "Platform/System/FileIO.h"

#include "QuorvelCore/Sessions/ScratchFolder.h"
#include "Support/SpecialFiles.h"

#include "Support/FileModes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quorvel::platform::FileIO {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace that
// declares Durability. Moved into the test namespace below, it would no longer be picked up when a
// parameter is printed.
void PrintTo(Durability durability, std::ostream* out) {
    *out << (durability == Durability::none ? "none" : "flushed");
}

} // namespace quorvel::platform::FileIO

namespace quorvel::platform {
namespace {

using testing::callReadingFifo;
using testing::makeFifo;
using testing::makeSocketFile;
using testing::modeOf;
using testing::ScopedUmask;
using testing::ScratchFolder;
using Durability = FileIO::Durability;

/// The error `action` throws; fails the test when it throws nothing.
template <typename Action> FileIOError fileIOFailureOf(Action action) {
    try {
        action();
        // ADD_FAILURE records the failure without leaving the function, so control runs on to the
        // return at the end. An exception of another type is not caught here and reaches the test
        // runner.
        ADD_FAILURE() << "no FileIOError thrown";
    } catch (const FileIOError& error) {
        return error;
    }
    // Reached only once the failure above is recorded; the caller still needs some FileIOError to
    // go on with.
    return FileIOError("", "", 0);
}

// Suits errors that carry a real errno: the reason must be strerror's text, and what() must join
// the parts as action, space, path, colon, space, reason. ENOENT gives "cannot open <path>: No
// such file or directory". Refusals with number 0 have a reason of their own and are checked field
// by field instead.
void expectError(const FileIOError& error, const std::string& action, const std::string& path, int number) {
    EXPECT_EQ(error.action(), action);
    EXPECT_EQ(error.path(), path);
    EXPECT_EQ(error.number(), number);
    EXPECT_EQ(error.reason(), std::strerror(number));
    EXPECT_EQ(std::string(error.what()), action + " " + path + ": " + std::strerror(number));
}

/// Bytes of every value, longer than one read, so that the loops and binary data are both exercised.
std::string largeText() {
    // 70000 bytes are 273 full runs of 0 to 255 (69888 bytes) and 112 more, ending at value 111.
    // The first byte is NUL, so code that took the text for a C string would lose everything.
    std::string text;
    for (int i = 0; i < 70000; ++i) {
        text += static_cast<char>(i % 256);
    }
    return text;
}

/// The names in `folder`, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order, so comparing with a fixed list needs the sort. It does
    // list names that start with a dot, so a hidden leftover would show up too.
    std::sort(names.begin(), names.end());
    return names;
}

class FileIOReplaceTest : public ::testing::TestWithParam<Durability> {
protected:
    ScratchFolder folder;
    // Members are initialised in the order they are declared: the folder must exist before this
    // path is taken from it, and oldAside is built from this path in turn.
    const std::string file = folder.file("data.json").string();
    /// The name an earlier version wrote through; anything found there is someone else's.
    const std::string oldAside = file + ".new";
};

// The lambda gives the last part of each test's name. GoogleTest accepts only letters, digits and
// underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(Durabilities, FileIOReplaceTest,
                         ::testing::Values(Durability::none, Durability::flushed), [](const auto& info) {
                             return info.param == Durability::none ? "None" : "Flushed";
                         });

TEST_P(FileIOReplaceTest, ANewFileIsPrivateEvenUnderAnOpenUmaskAndNothingIsLeftAside) {
    {
        // A mask of 0 removes no permission bits, so the 0600 checked below can only come from the
        // replacement itself.
        ScopedUmask openMask(0);
        FileIO::replaceWhole(file, "first", {.durability = GetParam()});
    }
    EXPECT_EQ(ScratchFolder::read(file), "first");
    EXPECT_EQ(modeOf(file), 0600u);
    // The whole listing is compared, so a temporary file left under any name fails the test.
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"data.json"});
}

TEST_P(FileIOReplaceTest, AnExistingFileIsReplacedAndMadePrivate) {
    // The old text is the longer one: overwriting in place without truncating would leave its tail
    // behind "new". The mode 0644 set next would likewise show if the new file took over the old
    // one's mode.
    folder.write("data.json", "old contents that are longer than the new");
    ::chmod(file.c_str(), 0644);
    ScopedUmask openMask(0);

    FileIO::replaceWhole(file, "new", {.durability = GetParam()});
    EXPECT_EQ(ScratchFolder::read(file), "new");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"data.json"});
}

TEST_P(FileIOReplaceTest, WhatIsWrittenIsReadBackWhole) {
    // The first text is written where no file exists yet, and each later one replaces the one
    // before. The empty text must read back as an empty string and not as an error.
    for (const std::string& text : {std::string(), std::string("line\n"), largeText()}) {
        FileIO::replaceWhole(file, text, {.durability = GetParam()});
        EXPECT_EQ(FileIO::readWhole(file), text);
    }
}

// Each case puts something at the path with ".new" added, a name that can be guessed, and checks
// that replacement neither follows it, changes it nor deletes it.
TEST_P(FileIOReplaceTest, NothingPlantedBesideTheFileIsWrittenThroughOrRemoved) {
    enum class Plant { hardLink, symbolicLink, danglingLink, leftoverFile };
    struct Case {
        const char* name;
        Plant plant;
    };
    for (const Case& c :
         {Case{"hard link", Plant::hardLink}, Case{"symbolic link", Plant::symbolicLink},
          Case{"dangling symbolic link", Plant::danglingLink}, Case{"leftover file", Plant::leftoverFile}}) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the target's contents and mode start fresh, while `folder`
        // is shared by all the cases.
        ScratchFolder elsewhere;
        const std::string target = elsewhere.file("target").string();
        // The dangling case needs a target that does not exist, so that a file created through the
        // link can be noticed.
        if (c.plant != Plant::danglingLink) {
            elsewhere.write("target", "not to be touched");
            ::chmod(target.c_str(), 0644);
        }
        folder.write("data.json", "kept until replaced");
        // Clears the plant of the previous case, since link and symlink fail on a name already in
        // use. A symbolic link is itself removed, not its target, and on the first pass there is
        // nothing to remove, which is no error.
        std::filesystem::remove(oldAside);
        switch (c.plant) {
        case Plant::hardLink:
            // A hard link is a second name for the same file, so writing to it or changing its
            // mode would show in `target`. Both names must lie on one file system, or link fails.
            ASSERT_EQ(::link(target.c_str(), oldAside.c_str()), 0) << std::strerror(errno);
            break;
        case Plant::symbolicLink:
        case Plant::danglingLink:
            ASSERT_EQ(::symlink(target.c_str(), oldAside.c_str()), 0);
            break;
        case Plant::leftoverFile:
            folder.write("data.json.new", "leftover");
            break;
        }

        FileIO::replaceWhole(file, "secret", {.durability = GetParam()});
        EXPECT_EQ(ScratchFolder::read(file), "secret");
        EXPECT_EQ(modeOf(file), 0600u);
        // The planted name is still there, and no third name was left by the replacement.
        EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"data.json", "data.json.new"}));
        if (c.plant == Plant::danglingLink) {
            // is_symlink looks at the link itself, while exists follows it. Together they show
            // that the link survived and still leads nowhere.
            EXPECT_TRUE(std::filesystem::is_symlink(oldAside));
            EXPECT_FALSE(std::filesystem::exists(target)) << "nothing created through the link";
        } else if (c.plant == Plant::leftoverFile) {
            EXPECT_EQ(ScratchFolder::read(oldAside), "leftover");
        } else {
            EXPECT_EQ(ScratchFolder::read(target), "not to be touched");
            EXPECT_EQ(modeOf(target), 0644u);
        }
    }
}

TEST_P(FileIOReplaceTest, AFolderAtThePathIsNotReplacedAndTheNewFileIsRemoved) {
    // A file cannot be renamed over a directory, so the failure comes late, when the new file has
    // already been made. The listing at the end shows that it was cleaned up, and the error names
    // the destination, not the temporary file.
    std::filesystem::create_directory(file);
    const FileIOError error =
        fileIOFailureOf([&] { FileIO::replaceWhole(file, "text", {.durability = GetParam()}); });
    expectError(error, "cannot replace", file, EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory(file));
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"data.json"});
}

TEST_P(FileIOReplaceTest, AMissingFolderFailsToCreateTheNewFile) {
    const std::string inMissing = folder.file("missing").string() + "/data.json";
    const FileIOError error =
        fileIOFailureOf([&] { FileIO::replaceWhole(inMissing, "text", {.durability = GetParam()}); });
    // No file was made, so the error names the pattern for the temporary name, with its X's not
    // yet filled in. It also shows that replacing does not create missing folders.
    expectError(error, "cannot create", inMissing + ".new-XXXXXX", ENOENT);
}

class FileIOReadTest : public ::testing::Test {
protected:
    ScratchFolder folder;
};

TEST_F(FileIOReadTest, AMissingFileNamesItAndTheSystemsReason) {
    const std::string missing = folder.file("missing.json").string();
    const FileIOError error = fileIOFailureOf([&] { FileIO::readWhole(missing); });
    expectError(error, "cannot open", missing, ENOENT);
    // Spelled out in full, as expectError builds its expectation from strerror and would accept
    // whatever text that gives.
    EXPECT_EQ(std::string(error.what()), "cannot open " + missing + ": No such file or directory");

    // A regular file stands where a folder is needed, so the lookup fails with ENOTDIR and not
    // ENOENT.
    const std::string underAFile = folder.write("plain", "x").string() + "/inside.json";
    expectError(fileIOFailureOf([&] { FileIO::readWhole(underAFile); }), "cannot open", underAFile, ENOTDIR);
}

TEST_F(FileIOReadTest, AFolderAtThePathFailsToRead) {
    const std::string path = folder.path().string();
    // A directory can be opened for reading and only the read fails, hence "cannot read" and not
    // "cannot open". Unlike the other special files below, it is reported with a real errno.
    const FileIOError error = fileIOFailureOf([&] { FileIO::readWhole(path); });
    expectError(error, "cannot read", path, EISDIR);
    EXPECT_EQ(std::string(error.what()), "cannot read " + path + ": Is a directory");

    struct stat status {};
    expectError(fileIOFailureOf([&] { FileIO::readWhole(path, status); }), "cannot read", path, EISDIR);
}

// Opening a FIFO for reading normally waits until a writer comes, so these reads must be refused
// without hanging. A link is judged by what it leads to, but the error keeps the path that was
// asked for.
TEST_F(FileIOReadTest, OnlyARegularFileIsRead) {
    struct Case {
        const char* name;
        std::string path;
        const char* reason;
    };
    const auto fifo = folder.file("fifo.json");
    makeFifo(fifo);
    const auto socket = folder.file("socket.json");
    makeSocketFile(socket);
    const auto linkToFifo = folder.file("link.json");
    ASSERT_EQ(::symlink(fifo.c_str(), linkToFifo.c_str()), 0);
    const std::vector<Case> cases = {
        {"FIFO without a writer", fifo.string(), "Is a FIFO, not a regular file"},
        {"symbolic link to the FIFO", linkToFifo.string(), "Is a FIFO, not a regular file"},
        {"socket", socket.string(), "Is a socket, not a regular file"},
        {"character device", "/dev/null", "Is a character device, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both overloads must refuse in the same way, whether or not the caller wants the status.
        for (const bool withStatus : {false, true}) {
            const FileIOError error = fileIOFailureOf([&] {
                callReadingFifo(fifo, [&] {
                    struct stat status {};
                    return withStatus ? FileIO::readWhole(c.path, status) : FileIO::readWhole(c.path);
                });
            });
            EXPECT_EQ(error.action(), "cannot read");
            EXPECT_EQ(error.path(), c.path);
            // No system call failed, so there is no errno to report; this is why expectError does
            // not fit here.
            EXPECT_EQ(error.number(), 0);
            EXPECT_EQ(error.reason(), c.reason);
            EXPECT_EQ(std::string(error.what()), "cannot read " + c.path + ": " + c.reason);
        }
    }
}

TEST_F(FileIOReadTest, TheStatusIsThatOfTheFileRead) {
    const auto file = folder.write("data.json", "twelve bytes");
    struct stat status {};
    EXPECT_EQ(FileIO::readWhole(file.string(), status), "twelve bytes");
    struct stat expected {};
    ASSERT_EQ(::stat(file.c_str(), &expected), 0);
    // Inode and device identify a file only as a pair, since inode numbers repeat across file
    // systems.
    EXPECT_EQ(status.st_ino, expected.st_ino);
    EXPECT_EQ(status.st_dev, expected.st_dev);
    EXPECT_EQ(status.st_size, 12);
}

TEST_F(FileIOReadTest, ASymbolicLinkIsFollowed) {
    const auto target = folder.write("target.json", "through the link");
    const std::string link = folder.file("link.json").string();
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(FileIO::readWhole(link), "through the link");
}

// The limit is inclusive: with a limit of 10, ten bytes come back whole and eleven give nullopt,
// never a cut-off text. An empty file at limit 0 gives an empty string, which is a different
// answer from nullopt.
TEST_F(FileIOReadTest, ABoundedReadGivesNothingForAFileOverItsLimit) {
    struct Case {
        const char* name;
        std::string path;
        std::size_t limit;
        std::optional<std::string> read;
    };
    const auto sparse = folder.write("sparse", "");
    // Nothing is stored: reading it whole would cost time and memory for nothing.
    std::filesystem::resize_file(sparse, std::uintmax_t{64} << 20);
    const std::vector<Case> cases = {
        {"empty", folder.write("empty", "").string(), 0, ""},
        {"at the limit", folder.write("ten", "0123456789").string(), 10, "0123456789"},
        {"one byte over", folder.write("eleven", "0123456789a").string(), 10, std::nullopt},
        {"sparse, 64 MiB", sparse.string(), 1 << 20, std::nullopt},
        // Its status says it is empty; one byte past the limit shows there is more.
        {"more than its status says", "/proc/self/maps", 10, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat status {};
        EXPECT_EQ(FileIO::readAtMost(c.path, c.limit, status), c.read);
        struct stat expected {};
        ASSERT_EQ(::stat(c.path.c_str(), &expected), 0);
        // Filled in even when the result is nullopt, so a caller can tell which file was too
        // large.
        EXPECT_EQ(status.st_ino, expected.st_ino) << "the status of the file opened, read or not";
    }
    // A missing file is an error, not nullopt, which is kept for files over the limit.
    expectError(fileIOFailureOf([&] {
                    struct stat status {};
                    FileIO::readAtMost(folder.file("missing").string(), 10, status);
                }),
                "cannot open", folder.file("missing").string(), ENOENT);
}

class FileIOFolderTest : public ::testing::Test {
protected:
    ScratchFolder folder;
};

TEST_F(FileIOFolderTest, NewFoldersArePrivateWhateverTheUmaskAndExistingOnesKeepTheirMode) {
    // Mask 0277 is the hard one: mkdir with 0700 would leave 0500, and an ordinary user could then
    // not create "b" inside "a". So each folder's mode must be put right before the next is made.
    // The folder names show the masks in decimal, 022 as "mask-18".
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
        const std::filesystem::path root = folder.file("mask-" + std::to_string(mask));
        std::filesystem::create_directory(root);
        ::chmod(root.c_str(), 0755);
        {
            ScopedUmask scoped(mask);
            FileIO::makePrivateFolders((root / "a/b/c").string());
            // Again, now that all exist, and with a trailing slash.
            FileIO::makePrivateFolders((root / "a/b/c/").string());
        }
        // Only folders made by the call become private; the one already there keeps 0755.
        EXPECT_EQ(modeOf(root), 0755u) << mask;
        for (const char* made : {"a", "a/b", "a/b/c"}) {
            EXPECT_EQ(modeOf(root / made), 0700u) << mask << " " << made;
        }
    }
}

TEST_F(FileIOFolderTest, AnythingButAFolderInTheWayFailsThatStep) {
    const std::filesystem::path file = folder.write("file", "x");
    struct Row {
        std::string folder;
        std::string failed;
    };
    const std::vector<Row> rows{
        {file.string(), file.string()},
        {(file / "inner").string(), file.string()},
    };
    for (const Row& row : rows) {
        const FileIOError error = fileIOFailureOf([&] { FileIO::makePrivateFolders(row.folder); });
        expectError(error, "cannot create", row.failed, ENOTDIR);
    }
    EXPECT_EQ(ScratchFolder::read(file), "x");
}

TEST_F(FileIOFolderTest, AFolderThatCannotBeWrittenInNamesTheFolderNotMade) {
    // Permission bits do not hold root back, so the folder below would be made and no error
    // thrown.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes in any folder";
    }
    const std::filesystem::path locked = folder.file("locked");
    std::filesystem::create_directory(locked);
    ::chmod(locked.c_str(), 0500);
    // The error is caught into a value, so write permission is given back before anything is
    // checked. Mode 0500 still lets the path be searched, so the failure is in making "a", and "b"
    // is never reached.
    const FileIOError error = fileIOFailureOf([&] { FileIO::makePrivateFolders((locked / "a/b").string()); });
    ::chmod(locked.c_str(), 0700);
    expectError(error, "cannot create", (locked / "a").string(), EACCES);
}

} // namespace
} // namespace quorvel::platform
