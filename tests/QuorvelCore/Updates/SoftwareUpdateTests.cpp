/*
 * Tests whether a build can check for updates, and whether a feed's detached signature is
 * accepted. Configuration depends on two inputs, the public key and the feed address, and yields
 * either ready or a reason to show the user. Signature checks take the signature, the signed data
 * and the key, with signature and key in Base64, and answer false for malformed input as they do
 * for a mismatch. Keys come partly from fixed bytes and partly from a signing helper.
 */
#include "QuorvelCore/Network/NetworkPledge.h"
#include "QuorvelCore/Support/Base64.h"
#include "QuorvelCore/Updates/AppcastSignature.h"
#include "QuorvelCore/Updates/SoftwareUpdate.h"
#include "Support/FeedSigningKey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

std::string base64(std::string_view bytes) {
    return Base64::encoded(bytes);
}

std::string bytesFromHex(std::string_view hex) {
    std::string out;
    // Reads two digits per byte, so "d75a" becomes the bytes D7 and 5A; an unpaired last digit
    // would be dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

TEST(SoftwareUpdateTests, ConfigurationOfEachKeyAndFeed) {
    // A key has to decode to 32 bytes; the particular bytes do not matter for configuration, which
    // only looks at its form here.
    const std::string validKey = base64(std::string(32, '\x07'));
    const std::string unavailable = "This copy of Quorvel cannot check for updates.";
    struct Row {
        std::optional<std::string> key;
        std::string feed;
        UpdateConfiguration expected;
    };
    // The rows with 31 and 33 bytes sit on either side of the accepted length, so both a lower and
    // an upper bound are covered.
    const std::vector<Row> rows{
        {validKey, std::string(SoftwareUpdate::feedURL), UpdateConfiguration::ready()},
        {std::nullopt, std::string(SoftwareUpdate::feedURL), UpdateConfiguration::notConfigured(unavailable)},
        {"", std::string(SoftwareUpdate::feedURL), UpdateConfiguration::notConfigured(unavailable)},
        {std::string(SoftwareUpdate::publicKeyPlaceholder), std::string(SoftwareUpdate::feedURL),
         UpdateConfiguration::notConfigured(unavailable)},
        {"not base64!", std::string(SoftwareUpdate::feedURL),
         UpdateConfiguration::notConfigured(unavailable)},
        {base64(std::string(31, 'k')), std::string(SoftwareUpdate::feedURL),
         UpdateConfiguration::notConfigured(unavailable)},
        {base64(std::string(33, 'k')), std::string(SoftwareUpdate::feedURL),
         UpdateConfiguration::notConfigured(unavailable)},
        // A bad key is reported before a bad feed.
        {"", "https://elsewhere.example/appcast.xml", UpdateConfiguration::notConfigured(unavailable)},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SoftwareUpdate::configuration(row.key, row.feed), row.expected)
            << row.key.value_or("(none)");
    }
}

TEST(SoftwareUpdateTests, FeedOnAnUnlistedHostNamesTheFullViolation) {
    const std::string feed = "https://updates.elsewhere.example/appcast.xml";
    std::string violation;
    // The expected reason is taken from the pledge check itself, so the test follows its wording.
    try {
        NetworkPledge::checkUpdateFeed(feed);
    } catch (const PledgeViolation& error) {
        violation = error.what();
    }
    // If nothing was thrown, the text is still empty and this fatal check stops the test before it
    // compares against an empty reason.
    ASSERT_NE(violation.find("updates.elsewhere.example is not one of the allowed hosts"), std::string::npos);
    // The key is well formed on purpose: with a bad one, the key's message would come first and
    // the feed's would not be seen.
    EXPECT_EQ(SoftwareUpdate::configuration(base64(std::string(32, 'k')), feed),
              UpdateConfiguration::notConfigured(
                  "this build's update feed is not an address the privacy pledge allows: " + violation));
}

TEST(SoftwareUpdateTests, DefaultBuildHasUpdatesOffForThePlaceholder) {
    EXPECT_EQ(SoftwareUpdate::publicKeyPlaceholder.size(), 34u);
    // The placeholder must not decode as Base64, otherwise it could be taken for key material.
    EXPECT_FALSE(Base64::decoded(SoftwareUpdate::publicKeyPlaceholder));
    // A build given a real key skips this expectation, so the test passes for both kinds of build.
    if (SoftwareUpdate::publicKey() == SoftwareUpdate::publicKeyPlaceholder) {
        EXPECT_EQ(SoftwareUpdate::buildConfiguration().description(),
                  "notConfigured: This copy of Quorvel cannot check for updates.");
    }
    EXPECT_EQ(SoftwareUpdate::signatureURL(SoftwareUpdate::feedURL),
              "https://quorvel.orvantide.com/appcast.xml.sig");
    // The signature is fetched from its own address, which has to satisfy the same pledge as the
    // feed.
    EXPECT_NO_THROW(NetworkPledge::checkUpdateFeed(SoftwareUpdate::signatureURL(SoftwareUpdate::feedURL)));
}

TEST(SoftwareUpdateTests, Texts) {
    EXPECT_EQ(SoftwareUpdate::availableTitle("0.2.0"), "Quorvel 0.2.0 is available");
    EXPECT_EQ(SoftwareUpdate::availableBody("0.1.0"),
              "You have 0.1.0. Get the new version from its download page.");
    EXPECT_EQ(SoftwareUpdate::upToDateBody("0.1.0"), "You have 0.1.0.");
}

TEST(AppcastSignatureTests, FirstTestVectorOfEd25519) {
    // The 64 hex digits give a 32-byte key, and the 128 digits below give a 64-byte signature.
    const std::string key =
        base64(bytesFromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));
    const std::string signature = base64(bytesFromHex(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46b"
        "d25bf5f0595bbe24655141438e7a100b"));
    // This signature covers the empty message, so empty data must be accepted as signed content;
    // adding the single byte "x" must break it.
    EXPECT_TRUE(AppcastSignature::isValid(signature, "", key));
    EXPECT_FALSE(AppcastSignature::isValid(signature, "x", key));
}

TEST(AppcastSignatureTests, SignaturesOfKeysMadeNow) {
    const testing::FeedSigningKey signer;
    const testing::FeedSigningKey other;
    const std::string feed = R"(<appcast format="1"></appcast>)";
    const std::string signature = signer.sign(feed);
    EXPECT_TRUE(AppcastSignature::isValid(signature, feed, signer.publicKey()));

    // Works on the decoded bytes, so the altered signature is still valid Base64 of the right
    // length and differs in a single bit.
    std::string flipped = *Base64::decoded(signature);
    flipped[10] = static_cast<char>(flipped[10] ^ 0x01);
    std::string changedFeed = feed;
    // Changes one letter's case and keeps the length, so only the content can cause the refusal.
    changedFeed[1] = 'A';
    struct Row {
        const char* what;
        std::optional<std::string> signature;
        std::string data;
        std::string key;
    };
    // The first three rows are well formed and fail in the cryptographic check; the others have a
    // missing or malformed signature or key, and must give false without throwing.
    const std::vector<Row> rows{
        {"a flipped signature byte", base64(flipped), feed, signer.publicKey()},
        {"a changed feed", signature, changedFeed, signer.publicKey()},
        {"another key", signature, feed, other.publicKey()},
        {"an absent signature", std::nullopt, feed, signer.publicKey()},
        {"an empty signature", "", feed, signer.publicKey()},
        {"a signature not in Base64", "!!!!", feed, signer.publicKey()},
        {"a short signature", base64(std::string(63, 'x')), feed, signer.publicKey()},
        {"a key not in Base64", signature, feed, "not a key"},
        {"a key of 31 bytes", signature, feed, base64(std::string(31, 'k'))},
    };
    for (const Row& row : rows) {
        EXPECT_FALSE(AppcastSignature::isValid(row.signature, row.data, row.key)) << row.what;
    }
}

} // namespace
} // namespace quorvel
