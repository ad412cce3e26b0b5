#include "QuorvelCore/Access/AccessKey.h"

#include "QuorvelCore/Support/Error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

namespace quorvel {
namespace {

const std::string emptySHA256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(AccessKey, MintedKeysHaveThePrefixAnd43Base64urlCharacters) {
    std::set<std::string> seen;
    for (int i = 0; i < 256; ++i) {
        const AccessKey key = AccessKey::mint();
        ASSERT_EQ(key.presented.size(), 51u);
        ASSERT_TRUE(key.presented.starts_with("quorvel_")) << key.presented;
        const std::string body = key.presented.substr(8);
        for (char c : body) {
            ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << key.presented;
        }
        // 32 bytes fill 43 characters with two spare bits, which are zero.
        ASSERT_NE(std::string("AEIMQUYcgkosw048").find(body.back()), std::string::npos) << key.presented;
        seen.insert(key.presented);
    }
    EXPECT_EQ(seen.size(), 256u);
}

TEST(AccessKey, HashCoversTheWholeTextPrefixIncluded) {
    const AccessKey key = AccessKey::mint();
    EXPECT_EQ(key.hash(), CredentialHash::hashing(key.presented));
    EXPECT_NE(key.hash(), CredentialHash::hashing(key.presented.substr(AccessKey::prefix.size())));
    EXPECT_EQ(AccessKey{"anything"}, AccessKey{"anything"});
    EXPECT_NE(AccessKey{"anything"}, AccessKey{"anything "});
}

TEST(CredentialHash, HashingIsSHA256InLowerCaseHex) {
    EXPECT_EQ(CredentialHash::hashing("").hex(), emptySHA256);
    EXPECT_EQ(CredentialHash::hashing("abc").hex(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Bytes as they are: no normalisation (e-acute composed and decomposed differ).
    EXPECT_NE(CredentialHash::hashing("\u00e9"), CredentialHash::hashing("e\u0301"));
}

TEST(CredentialHash, FromHexAndDecodingAcceptOnly64LowerCaseDigits) {
    const std::string valid = emptySHA256;
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {valid, true},
        {std::string(64, '0'), true},
        {valid.substr(1), false},
        {valid + "0", false},
        {"E" + valid.substr(1), false},
        {valid.substr(0, 63) + "F", false},
        {valid.substr(0, 63) + "g", false},
        {valid.substr(0, 63) + " ", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CredentialHash::fromHex(c.text).has_value(), c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_EQ(CredentialHash::decode(nlohmann::json(c.text)).hex(), c.text);
        } else {
            try {
                CredentialHash::decode(nlohmann::json(c.text));
                ADD_FAILURE() << "decoded " << c.text;
            } catch (const DecodingError& error) {
                EXPECT_STREQ(error.what(), "a credential hash is 64 lowercase hex characters");
            }
        }
    }
    EXPECT_THROW(CredentialHash::decode(nlohmann::json(64)), DecodingError);
}

TEST(CredentialHash, BytesAreTheDigestInOrder) {
    const CredentialHash hash = *CredentialHash::fromHex("00ff10" + std::string(58, 'a'));
    const CredentialHash::Bytes bytes = hash.bytes();
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0xff);
    EXPECT_EQ(bytes[2], 0x10);
    EXPECT_EQ(bytes[31], 0xaa);
}

TEST(CredentialHash, ConstantTimeEquals) {
    using Bytes = std::vector<std::uint8_t>;
    const Bytes a(32, 7);
    Bytes lastDiffers = a;
    lastDiffers.back() = 8;
    Bytes firstDiffers = a;
    firstDiffers.front() = 0;
    EXPECT_TRUE(CredentialHash::constantTimeEquals(a, a));
    EXPECT_TRUE(CredentialHash::constantTimeEquals(Bytes{}, Bytes{}));
    EXPECT_FALSE(CredentialHash::constantTimeEquals(a, lastDiffers));
    EXPECT_FALSE(CredentialHash::constantTimeEquals(a, firstDiffers));
    EXPECT_FALSE(CredentialHash::constantTimeEquals(a, Bytes(31, 7)));
    EXPECT_FALSE(CredentialHash::constantTimeEquals(Bytes{}, Bytes{0}));
}

} // namespace
} // namespace quorvel
