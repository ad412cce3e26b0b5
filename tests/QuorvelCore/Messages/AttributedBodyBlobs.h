// Archived attributed bodies built byte by byte, as the Messages database stores them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::mailtests {

using Blob = std::vector<std::uint8_t>;

// Byte by byte: GCC 12 reports vector::insert of a char range into a two-byte vector as an out-of-bounds copy
// in optimised builds (-Warray-bounds, a false positive).
inline void append(Blob& blob, std::string_view bytes) {
    for (const char byte : bytes) {
        blob.push_back(static_cast<std::uint8_t>(byte));
    }
}
inline void append(Blob& blob, std::initializer_list<int> bytes) {
    for (int b : bytes) {
        blob.push_back(static_cast<std::uint8_t>(b));
    }
}

/// The length prefix of a typedstream string: one byte below 0x80, else 0x81 and 16 bits, else 0x82 and 32
/// bits.
inline Blob lengthPrefix(std::size_t length) {
    Blob out;
    if (length < 0x80) {
        append(out, {static_cast<int>(length)});
    } else if (length <= 0xFFFF) {
        append(out, {0x81, static_cast<int>(length & 0xFF), static_cast<int>(length >> 8)});
    } else {
        append(out, {0x82, static_cast<int>(length & 0xFF), static_cast<int>((length >> 8) & 0xFF),
                     static_cast<int>((length >> 16) & 0xFF), static_cast<int>((length >> 24) & 0xFF)});
    }
    return out;
}

/// An `attributedBody` as Messages archives one: a typedstream of an NSAttributedString whose string object
/// (`stringClass`, "NSString" or "NSMutableString") holds `text`, followed by its attribute run.
inline Blob archivedBody(std::string_view text, std::string_view stringClass = "NSString") {
    Blob blob;
    append(blob, {0x04, 0x0B});
    append(blob, "streamtyped");
    append(blob, {0x81, 0xE8, 0x03, 0x84, 0x01, 0x40, 0x84, 0x84, 0x84, 0x12});
    append(blob, "NSAttributedString");
    append(blob, {0x00, 0x84, 0x84, 0x08});
    append(blob, "NSObject");
    append(blob, {0x00, 0x85, 0x92, 0x84, 0x84, 0x84, static_cast<int>(stringClass.size())});
    append(blob, stringClass);
    append(blob, {0x01, 0x94, 0x84, 0x01, 0x2B});
    const Blob prefix = lengthPrefix(text.size());
    blob.insert(blob.end(), prefix.begin(), prefix.end());
    append(blob, text);
    append(blob, {0x86, 0x84, 0x02, 0x69, 0x49, 0x01, 0x05, 0x92, 0x84, 0x84, 0x84, 0x0C});
    append(blob, "NSDictionary");
    append(blob, {0x00, 0x94, 0x84, 0x01, 0x69, 0x01, 0x92, 0x84, 0x96, 0x96, 0x1D});
    append(blob, "__kIMMessagePartAttributeName");
    append(blob, {0x86, 0x92, 0x84, 0x84, 0x84, 0x08});
    append(blob, "NSNumber");
    append(blob, {0x00, 0x84, 0x84, 0x07});
    append(blob, "NSValue");
    append(blob, {0x00, 0x94, 0x84, 0x01, 0x2A, 0x84, 0x99, 0x99, 0x00, 0x86, 0x86, 0x86});
    return blob;
}

} // namespace quorvel::mailtests
