#include "QuorvelCore/Messages/AttributedBodyText.h"

#include "AttributedBodyBlobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace quorvel {
namespace {

using mailtests::append;
using mailtests::archivedBody;
using mailtests::Blob;

/// "NSString", the bytes before the "+", the "+", then `tail`.
Blob minimal(std::initializer_list<int> tail, std::string_view text = "") {
    Blob blob;
    append(blob, "NSString");
    append(blob, {0x01, 0x94, 0x84, 0x01, 0x2B});
    append(blob, tail);
    append(blob, text);
    return blob;
}

struct BlobCase {
    const char* name;
    Blob blob;
    std::optional<std::string> text;
};

void PrintTo(const BlobCase& c, std::ostream* out) {
    *out << c.name;
}

class AttributedBodyTextTest : public ::testing::TestWithParam<BlobCase> {};

TEST_P(AttributedBodyTextTest, Decodes) {
    EXPECT_EQ(AttributedBodyText::decode(GetParam().blob), GetParam().text);
}

const std::string longText = [] {
    std::string text;
    for (int n = 0; n < 100; ++n) {
        text += "\u00E9a"; // 3 bytes each
    }
    return text;
}();

const std::string veryLongText(70000, 'z');

Blob farPlus() {
    Blob blob;
    append(blob, "NSString");
    append(blob, std::string(16, '\x01'));
    append(blob, {0x2B, 0x02});
    append(blob, "hi");
    return blob;
}

Blob plusAtWindowEnd() {
    Blob blob;
    append(blob, "NSString");
    append(blob, std::string(15, '\x01'));
    append(blob, {0x2B, 0x02});
    append(blob, "hi");
    return blob;
}

Blob mutableOnly() {
    Blob blob;
    append(blob, "xxNSMutableString");
    append(blob, {0x01, 0x94, 0x84, 0x01, 0x2B, 0x03});
    append(blob, "abc");
    return blob;
}

Blob bothMarkersStringFirstWins() {
    Blob blob;
    append(blob, "NSMutableString");
    append(blob, {0x2B, 0x03});
    append(blob, "one");
    append(blob, "NSString");
    append(blob, {0x2B, 0x03});
    append(blob, "two");
    return blob;
}

INSTANTIATE_TEST_SUITE_P(
    Blobs, AttributedBodyTextTest,
    ::testing::Values(
        BlobCase{"shortLength", minimal({0x05}, "Hello"), "Hello"},
        BlobCase{"sixteenBitLength", minimal({0x81, 0x2C, 0x01}, longText), longText},
        BlobCase{"archivedShort", archivedBody("See you at 6 \U0001F44B"), "See you at 6 \U0001F44B"},
        BlobCase{"archivedMutable", archivedBody("edited text", "NSMutableString"), "edited text"},
        BlobCase{"archived300Bytes", archivedBody(longText), longText},
        BlobCase{"archived32BitLength", archivedBody(veryLongText), veryLongText},
        BlobCase{"mutableMarkerAlone", mutableOnly(), "abc"},
        BlobCase{"nsStringPreferredOverEarlierMutable", bothMarkersStringFirstWins(), "two"},
        BlobCase{"textKeptAsIs", minimal({0x04}, std::string_view("a\0\x01\n", 4)),
                 std::string("a\0\x01\n", 4)},
        BlobCase{"empty", Blob{}, std::nullopt},
        BlobCase{"noMarker", Blob{0x2B, 0x02, 'h', 'i'}, std::nullopt},
        BlobCase{"markerAtEnd", Blob{'N', 'S', 'S', 't', 'r', 'i', 'n', 'g'}, std::nullopt},
        BlobCase{"plusSixteenBytesAfterMarker", farPlus(), std::nullopt},
        BlobCase{"plusAtLastByteOfWindow", plusAtWindowEnd(), "hi"},
        BlobCase{"lengthByte0x80", minimal({0x80}, "abc"), std::nullopt},
        BlobCase{"lengthByte0x83", minimal({0x83, 0x03, 0, 0, 0, 0}, "abc"), std::nullopt},
        BlobCase{"lengthZero", minimal({0x00}, "abc"), std::nullopt},
        BlobCase{"lengthPastTheEnd", minimal({0x06}, "Hello"), std::nullopt},
        BlobCase{"sixteenBitLengthTruncated", minimal({0x81, 0x05}), std::nullopt},
        BlobCase{"thirtyTwoBitLengthTruncated", minimal({0x82, 0x05, 0x00, 0x00}), std::nullopt},
        BlobCase{"lengthByteMissing",
                 [] {
                     Blob blob = minimal({});
                     return blob;
                 }(),
                 std::nullopt},
        BlobCase{"invalidUtf8", minimal({0x03}, "a\xC3("), std::nullopt},
        BlobCase{"truncatedArchive",
                 [] {
                     Blob blob = archivedBody("Hello there");
                     const std::string_view text = "Hello there";
                     auto at = std::search(blob.begin(), blob.end(), text.begin(), text.end());
                     blob.erase(at + 5, blob.end());
                     return blob;
                 }(),
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorvel
