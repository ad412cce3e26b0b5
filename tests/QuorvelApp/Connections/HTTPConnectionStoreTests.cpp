// The file of the stored HTTP connections: where it lies, and what it writes and reads.
#include "QuorvelApp/Connections/HTTPConnectionStore.h"

#include "QuorvelCore/Sessions/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace quorvel {
namespace {

using testing::ScratchFolder;

const Instant rowCreatedAt = utcInstant(2026, 3, 14, 9, 0, 0);

// Runs `action` and hands back the error it threw, so that a test can look at its kind and its
// text. Only `HTTPConnectionStoreError` is caught; an exception of another type passes through and
// fails the test in GoogleTest.
template <typename Action> HTTPConnectionStoreError storeFailureOf(Action action) {
    try {
        action();
        ADD_FAILURE() << "no HTTPConnectionStoreError thrown";
    } catch (const HTTPConnectionStoreError& error) {
        return error;
    }
    // Reached only when nothing was thrown. ADD_FAILURE has already failed the test but does not
    // leave the function, so some error still has to be returned.
    return HTTPConnectionStoreError::unreadable("", "");
}

class HTTPConnectionStoreTest : public ::testing::Test {
protected:
    // Must stay above the two paths: members are initialised in the order they are declared, and
    // both paths read `folder.path()`. `store` comes last because it needs `socketPath`.
    ScratchFolder folder;
    const std::string socketPath = (folder.path() / "app" / "mcp.sock").string();
    const std::string path = (folder.path() / "app" / "http-connections.json").string();
    HTTPConnectionStore store{socketPath};

    // The two rows differ in every optional or variant part: a known assistant against a free
    // name, an endpoint token against an OAuth token, and a last instant that is set against one
    // that is empty. A round trip of both covers each form.
    static std::vector<HTTPConnection> rows() {
        return {{"A", ConnectionName::assistant(Assistant::zed), CredentialKind::endpointToken,
                 CredentialHash::hashing("k"), rowCreatedAt, rowCreatedAt + std::chrono::seconds(3)},
                {"B", ConnectionName::other("Bot"), CredentialKind::oauthToken, CredentialHash::hashing("o"),
                 rowCreatedAt, std::nullopt}};
    }
};

TEST_F(HTTPConnectionStoreTest, TheFileLiesBesideTheSocketAndStartsEmpty) {
    EXPECT_EQ(store.path(), path);
    EXPECT_TRUE(store.load().empty());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "app")) << "creating or loading touched the disk";

    // The `app` folder does not exist at this point, so the save has to create it as well as the
    // file.
    store.save(rows());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A second store is built from the same socket path, so the rows can only have come from the
    // disk and not from something `store` remembers.
    EXPECT_EQ(HTTPConnectionStore(socketPath).load(), rows());
}

TEST_F(HTTPConnectionStoreTest, SavingTheSameRowsTwiceWritesTheSameBytes) {
    store.save(rows());
    const std::string first = ScratchFolder::read(path);
    store.save(rows());
    EXPECT_EQ(ScratchFolder::read(path), first);
    // Saving no rows writes a file with an empty array; it does not remove the file.
    store.save({});
    EXPECT_EQ(ScratchFolder::read(path), R"({"connections":[],"version":1})");
}

TEST_F(HTTPConnectionStoreTest, AFileThatDoesNotDecodeIsUnreadableAndLeftAsItIs) {
    std::filesystem::create_directories(folder.path() / "app");
    struct Case {
        std::string text;
        std::string underlying;
    };
    // The first text is well-formed JSON of another version. The second has the right version but
    // a row without its name, so the failure comes from decoding the row.
    const Case cases[] = {
        {R"({"connections":[],"version":2})",
         "the saved connections are version 2, and this version of Quorvel reads version 1"},
        {R"({"connections":[{"id":"A"}],"version":1})", "HTTPConnection: \"name\" is missing."},
    };
    for (const Case& c : cases) {
        folder.write("app/http-connections.json", c.text);
        const HTTPConnectionStoreError error = storeFailureOf([&] { store.load(); });
        EXPECT_EQ(error.kind(), HTTPConnectionStoreError::Case::unreadable);
        EXPECT_EQ(std::string(error.what()),
                  "the saved connections could not be read from " + path + ": " + c.underlying);
        // A failed load must not rewrite or delete the file, or the user's saved rows would be
        // lost with it.
        EXPECT_EQ(ScratchFolder::read(path), c.text);
    }
}

TEST_F(HTTPConnectionStoreTest, AFileThatCannotBeReadIsUnreadableNotEmpty) {
    // A directory in the place of the file makes the read itself fail. That has to be told apart
    // from a missing file, which loads as an empty list.
    std::filesystem::create_directories(path);
    const HTTPConnectionStoreError error = storeFailureOf([&] { store.load(); });
    EXPECT_EQ(error.kind(), HTTPConnectionStoreError::Case::unreadable);
    EXPECT_EQ(std::string(error.what()),
              "the saved connections could not be read from " + path + ": Is a directory");
}

TEST_F(HTTPConnectionStoreTest, AFailedSaveIsUnwritableAndKeepsThePreviousFile) {
    store.save(rows());
    const std::string before = ScratchFolder::read(path);
    // A directory that is not empty takes the name of the `.new` file the save creates first, so
    // the save stops before it reaches the real file. The message therefore names both paths.
    std::filesystem::create_directories(path + ".new/x");
    const HTTPConnectionStoreError error = storeFailureOf([&] { store.save({}); });
    EXPECT_EQ(error.kind(), HTTPConnectionStoreError::Case::unwritable);
    EXPECT_EQ(std::string(error.what()), "the connections could not be saved to " + path + ": " + path +
                                             " could not be written: could not create " + path + ".new");
    EXPECT_EQ(ScratchFolder::read(path), before);
}

} // namespace
} // namespace quorvel
