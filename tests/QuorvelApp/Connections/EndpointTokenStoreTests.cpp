#include "QuorvelApp/Connections/EndpointTokenStore.h"

#include "QuorvelCore/Access/AccessKey.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/ScratchFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sys/stat.h>

namespace quorvel {
namespace {

using testing::LogCapture;
using testing::ScratchFolder;

const Instant storeClockStart = utcInstant(2025, 3, 4, 5, 6, 7);

class EndpointTokenStoreTest : public ::testing::Test {
protected:
    ScratchFolder folder;
    const std::string socketPath = (folder.path() / "app" / "mcp.sock").string();
    const std::string path = (folder.path() / "app" / "endpoint-token.json").string();
    LogCapture log;
    Instant now = storeClockStart;

    EndpointTokenStore makeStore() {
        return EndpointTokenStore(socketPath, log.logger(), [this] { return now; });
    }
    void writeFile(const std::string& text) const {
        std::filesystem::create_directories(folder.path() / "app");
        folder.write("app/endpoint-token.json", text);
    }
    std::string fileText() const { return ScratchFolder::read(path); }
};

TEST_F(EndpointTokenStoreTest, EnsureMintsAndSavesOnceThenKeepsTheToken) {
    EndpointTokenStore store = makeStore();
    EXPECT_EQ(store.path(), path);
    EXPECT_EQ(store.cached(), std::nullopt);
    EXPECT_EQ(store.currentHash(), std::nullopt);

    const EndpointToken token = store.ensure();
    EXPECT_EQ(token.secret.size(), 51u);
    EXPECT_TRUE(token.secret.starts_with(AccessKey::prefix));
    EXPECT_EQ(token.issuedAt, storeClockStart);
    EXPECT_EQ(store.cached(), token);
    EXPECT_EQ(store.currentHash(), CredentialHash::hashing(token.secret));
    EXPECT_EQ(fileText(), R"({"secret":")" + token.secret + R"(","issuedAt":"2025-03-04T05:06:07Z"})");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The second call writes nothing: what is in the file now stays.
    writeFile("marker");
    EXPECT_EQ(store.ensure(), token);
    EXPECT_EQ(fileText(), "marker");
    EXPECT_EQ(log.text(), "");
}

TEST_F(EndpointTokenStoreTest, ATokenOnFileIsReadAtStart) {
    writeFile(R"({"secret":"quorvel_saved","issuedAt":"2025-03-04T05:06:07Z","note":"unknown member"})");
    EndpointTokenStore store = makeStore();
    EXPECT_EQ(store.cached(), (EndpointToken{"quorvel_saved", storeClockStart}));
    EXPECT_EQ(store.ensure().secret, "quorvel_saved");
}

TEST_F(EndpointTokenStoreTest, ReissueReplacesTheTokenEveryTime) {
    EndpointTokenStore store = makeStore();
    const EndpointToken first = store.ensure();
    now = storeClockStart + std::chrono::hours(1);
    const EndpointTokenStore::Minted second = store.reissue();
    EXPECT_TRUE(second.saved());
    EXPECT_NE(second.token.secret, first.secret);
    EXPECT_EQ(second.token.issuedAt, now);
    EXPECT_EQ(store.cached(), second.token);
    EXPECT_EQ(EndpointToken::decodeFile(fileText()), second.token);
    const EndpointTokenStore::Minted third = store.reissue();
    EXPECT_NE(third.token.secret, second.token.secret);
    EXPECT_EQ(EndpointToken::decodeFile(fileText()), third.token);
}

TEST_F(EndpointTokenStoreTest, ATokenThatCouldNotBeSavedIsUsedButNotReportedSaved) {
    EndpointTokenStore store = makeStore();
    const EndpointToken first = store.ensure();
    std::filesystem::create_directories(path + ".new/x");

    const EndpointTokenStore::Minted minted = store.reissue();
    EXPECT_FALSE(minted.saved());
    EXPECT_EQ(minted.failure, path + " could not be written: could not create " + path + ".new");
    EXPECT_EQ(store.cached(), minted.token);
    EXPECT_EQ(EndpointToken::decodeFile(fileText()), first);
    EXPECT_EQ(log.count("error: endpoint token not saved path=" + path + " error="), 1u) << log.text();
}

TEST_F(EndpointTokenStoreTest, AFileThatIsNoTokenIsLoggedAndReplacedByTheNextToken) {
    for (const char* text :
         {R"({"issuedAt":"2025-03-04T05:06:07Z"})", R"({"secret":"s","issuedAt":"noon"})"}) {
        SCOPED_TRACE(text);
        LogCapture own;
        writeFile(text);
        EndpointTokenStore store(socketPath, own.logger(), [this] { return now; });
        EXPECT_EQ(store.cached(), std::nullopt);
        EXPECT_EQ(own.count("error: endpoint token not read path="), 1u) << own.text();
        EXPECT_EQ(fileText(), text);
        const EndpointToken token = store.ensure();
        EXPECT_EQ(EndpointToken::decodeFile(fileText()), token);
    }
}

TEST_F(EndpointTokenStoreTest, AFileThatCannotBeReadMakesNoStore) {
    std::filesystem::create_directories(path);
    try {
        makeStore();
        ADD_FAILURE() << "a store was made";
    } catch (const platform::SecureFileError& error) {
        EXPECT_EQ(error.kind(), platform::SecureFileError::Case::unreadable);
        EXPECT_EQ(std::string(error.what()), path + " could not be read: Is a directory");
    }
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_F(EndpointTokenStoreTest, ClearForgetsTheTokenAndRemovesTheFile) {
    EndpointTokenStore store = makeStore();
    store.clear();
    EXPECT_EQ(store.cached(), std::nullopt);
    EXPECT_EQ(log.text(), "") << "a missing file is no failure";

    store.ensure();
    folder.write("app/endpoint-token.json.new", "left by an interrupted save");
    store.clear();
    EXPECT_EQ(store.cached(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
    // Choosing token mode again gives a new token.
    EXPECT_NE(store.ensure(), EndpointToken{});
}

TEST_F(EndpointTokenStoreTest, AFileThatCannotBeRemovedIsLogged) {
    EndpointTokenStore store = makeStore();
    store.ensure();
    std::filesystem::remove(path);
    std::filesystem::create_directories(path + "/x");
    store.clear();
    EXPECT_EQ(store.cached(), std::nullopt);
    EXPECT_EQ(log.count("error: endpoint token not removed path=" + path + " error=\"" + path +
                        " could not be written: Is a directory\""),
              1u)
        << log.text();
}

TEST(TokenHashBox, HoldsTheHashGivenLast) {
    TokenHashBox box;
    EXPECT_EQ(box.stored(), std::nullopt);
    box.replace(CredentialHash::hashing("a"));
    EXPECT_EQ(box.stored(), CredentialHash::hashing("a"));
    box.replace(std::nullopt);
    EXPECT_EQ(box.stored(), std::nullopt);
    EXPECT_EQ(TokenHashBox(CredentialHash::hashing("b")).stored(), CredentialHash::hashing("b"));
}

} // namespace
} // namespace quorvel
