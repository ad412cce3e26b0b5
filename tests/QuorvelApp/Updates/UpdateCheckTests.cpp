/*
 * Runs the update check over a scripted fetcher and checks the kind, the release and the reason
 * that come back. The path under test is fixed in order: the feed and its signature are fetched,
 * their status and the feed's size are judged, the signature is verified, and only then is the
 * feed parsed and its version compared with the running one. Each test sets the fetcher's answers
 * before it calls check. A failure at any of these steps comes back as a result of kind failed
 * with one sentence for the user, not as an exception.
 */
#include "QuorvelApp/Updates/UpdateCheck.h"
#include "QuorvelCore/Updates/SoftwareUpdate.h"
#include "Support/UpdateFeedDoubles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

using ::testing::HasSubstr;
using CheckKind = UpdateCheckResult::Kind;

const std::string checkFeed(SoftwareUpdate::feedURL);
const std::string checkSignatureAddress = SoftwareUpdate::signatureURL(SoftwareUpdate::feedURL);

/// One signing key and a fetcher serving what each case sets; the running version is 0.1.0.
class UpdateCheckTest : public ::testing::Test {
protected:
    UpdateCheckResult check() { return UpdateCheck::run(fetcher, checkFeed, key.publicKey(), "0.1.0"); }

    // The check is given this key's public half, so only feeds signed with this object can pass.
    testing::FeedSigningKey key;
    testing::ScriptedFeedFetcher fetcher;
};

TEST_F(UpdateCheckTest, ASignedFeedIsComparedWithTheRunningVersion) {
    struct Row {
        std::string version;
        CheckKind kind;
    };
    for (const Row& row : {Row{"0.2.0", CheckKind::available}, Row{"0.1.0", CheckKind::upToDate},
                           Row{"0.0.9", CheckKind::upToDate}, Row{"0.1.0.1", CheckKind::available}}) {
        const std::string feed = testing::appcastWithRelease(row.version);
        // The signature covers the exact bytes of the feed, so every row has to be signed anew
        // once its version is in the text.
        fetcher.serve(feed, key.sign(feed));
        const UpdateCheckResult result = check();
        EXPECT_EQ(result.kind, row.kind) << row.version;
        if (row.kind == CheckKind::available) {
            // The assertion stops the test here if there is no release, because the next lines
            // dereference it.
            ASSERT_TRUE(result.release) << row.version;
            EXPECT_EQ(result.release->version, row.version);
            EXPECT_EQ(result.release->page, "https://quorvel.orvantide.com/download/" + row.version);
        }
    }
    // Exactly the feed and its signature, nothing else.
    EXPECT_EQ(fetcher.requests().at(0), "https://quorvel.orvantide.com/appcast.xml");
    // The feed is asked for first and its signature second; at() throws if a request was not made,
    // so a skipped fetch also fails the test.
    EXPECT_EQ(fetcher.requests().at(1), "https://quorvel.orvantide.com/appcast.xml.sig");
}

TEST_F(UpdateCheckTest, ASignatureFileEndingInALineBreakStillVerifies) {
    const std::string feed = testing::appcastWithRelease("0.2.0");
    // The line break is not part of the Base64 text, so it has to be dropped before decoding.
    fetcher.serve(feed, key.sign(feed) + "\n");
    EXPECT_EQ(check().kind, CheckKind::available);
}

TEST_F(UpdateCheckTest, TheSignatureIsCheckedBeforeTheFeedIsRead) {
    const std::string feed = testing::appcastWithRelease("0.2.0");
    testing::FeedSigningKey stranger;
    std::string flipped = feed;
    // Flipping the lowest bit of the middle byte keeps the length the same, so the signature is
    // what gives the change away.
    flipped[flipped.size() / 2] ^= 0x01;
    struct Row {
        const char* name;
        std::string body;
        std::string signature;
    };
    const Row rows[] = {
        {"another key's signature", feed, stranger.sign(feed)},
        {"one byte of the feed changed", flipped, key.sign(feed)},
        {"empty signature", feed, ""},
        {"not Base64", feed, "%%%%"},
        // Not even the form of a feed: the signature decides before the parser would refuse it.
        {"garbage signed by another key", "<!DOCTYPE x><x/>", stranger.sign("<!DOCTYPE x><x/>")},
    };
    for (const Row& row : rows) {
        fetcher.serve(row.body, row.signature);
        const UpdateCheckResult result = check();
        EXPECT_EQ(result.kind, CheckKind::failed) << row.name;
        // One sentence serves all the rows: a signature that is empty or cannot be decoded is
        // treated like one that does not match. The last row would give a different reason if the
        // feed were parsed first.
        EXPECT_EQ(result.reason, "The update feed's signature does not match it, so Quorvel did not read it.")
            << row.name;
        EXPECT_FALSE(result.release) << row.name;
    }
}

TEST_F(UpdateCheckTest, FailuresBecomeOnePlainSentence) {
    const std::string feed = testing::appcastWithRelease("0.2.0");
    struct Row {
        const char* name;
        UpdateFeedResponse feedAnswer;
        UpdateFeedResponse signatureAnswer;
        std::string reason;
    };
    // This signature is valid for the small feed, so the rows that use it fail because of the
    // status or size and not because of a bad signature. In the last row it does not fit the
    // oversized body, yet the reason names the size, which shows that size is judged before the
    // signature.
    const std::string signature = key.sign(feed);
    const Row rows[] = {
        {"feed redirected",
         {302, ""},
         {200, signature},
         "The update feed answered with a redirect (status 302), which Quorvel does not follow."},
        {"feed missing", {404, ""}, {200, signature}, "The update feed answered with status 404."},
        {"signature redirected",
         {200, feed},
         {301, ""},
         "The update feed's signature answered with a redirect (status 301), which Quorvel does not follow."},
        {"signature missing",
         {200, feed},
         {404, ""},
         "The update feed's signature answered with status 404."},
        {"feed too large",
         {200, std::string(SoftwareUpdate::maxFeedBytes + 1, ' ')},
         {200, signature},
         "The update feed is larger than 1 MiB."},
    };
    for (const Row& row : rows) {
        // Both answers are set for every row, so nothing is left over from the row before.
        fetcher.answer(checkFeed, row.feedAnswer);
        fetcher.answer(checkSignatureAddress, row.signatureAnswer);
        const UpdateCheckResult result = check();
        EXPECT_EQ(result.kind, CheckKind::failed) << row.name;
        EXPECT_EQ(result.reason, row.reason) << row.name;
    }
}

TEST_F(UpdateCheckTest, ARefusedFeedOrNoNetworkIsAFailureWithTheirSentence) {
    const std::string malformed = "<appcast format=\"1\"><release version=\"x\"/></appcast>";
    // Signed with the right key, so the feed passes verification and its content is what gets
    // refused.
    fetcher.serve(malformed, key.sign(malformed));
    const UpdateCheckResult refused = check();
    EXPECT_EQ(refused.kind, CheckKind::failed);
    EXPECT_THAT(refused.reason, HasSubstr("The update feed"));

    fetcher.goOffline();
    const UpdateCheckResult offline = check();
    EXPECT_EQ(offline.kind, CheckKind::failed);
    EXPECT_EQ(offline.reason, "Quorvel could not reach its update feed: the network is down.");
}

} // namespace
} // namespace quorvel
