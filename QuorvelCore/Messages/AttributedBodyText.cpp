#include "QuorvelCore/Messages/AttributedBodyText.h"

#include "QuorvelCore/Support/UnicodeText.h"

#include <algorithm>
#include <string_view>

namespace quorvel::AttributedBodyText {
namespace {

using Bytes = std::span<const std::uint8_t>;

/// Index of the first occurrence of `marker` in `data`, or nothing.
std::optional<std::size_t> rangeOf(std::string_view marker, Bytes data) {
    if (marker.size() > data.size()) {
        return std::nullopt;
    }
    const auto* begin = data.data();
    const auto* end = data.data() + data.size();
    const auto* found = std::search(begin, end, marker.begin(), marker.end(),
                                    [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
    if (found == end) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - begin);
}

/// The end index of the first "NSString", else of the first "NSMutableString".
std::optional<std::size_t> firstStringClassMarker(Bytes data) {
    for (std::string_view marker : {std::string_view("NSString"), std::string_view("NSMutableString")}) {
        if (auto at = rangeOf(marker, data)) {
            return *at + marker.size();
        }
    }
    return std::nullopt;
}

struct Length {
    std::size_t length;
    std::size_t start;
};

/// The length written at `at` and where the text starts: one byte below 0x80, or 0x81 with 16 bits or 0x82
/// with 32 bits, little-endian.
std::optional<Length> readLength(Bytes data, std::size_t at) {
    const std::size_t n = data.size();
    if (at >= n) {
        return std::nullopt;
    }
    const std::uint8_t first = data[at];
    if (first < 0x80) {
        return Length{first, at + 1};
    }
    if (first == 0x81) {
        if (at + 2 >= n) {
            return std::nullopt;
        }
        return Length{static_cast<std::size_t>(data[at + 1]) | (static_cast<std::size_t>(data[at + 2]) << 8),
                      at + 3};
    }
    if (first == 0x82) {
        if (at + 4 >= n) {
            return std::nullopt;
        }
        std::size_t length = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            length |= static_cast<std::size_t>(data[at + 1 + k]) << (8 * k);
        }
        return Length{length, at + 5};
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> decode(std::span<const std::uint8_t> blob) {
    const std::size_t n = blob.size();
    const std::optional<std::size_t> markerEnd = firstStringClassMarker(blob);
    if (!markerEnd) {
        return std::nullopt;
    }
    const std::size_t windowEnd = std::min(n, *markerEnd + 16);
    std::size_t plus = *markerEnd;
    while (plus < windowEnd && blob[plus] != 0x2B) {
        ++plus;
    }
    if (plus >= windowEnd) {
        return std::nullopt;
    }
    const std::optional<Length> length = readLength(blob, plus + 1);
    if (!length || length->length == 0 || length->length > n - length->start) {
        return std::nullopt;
    }
    std::string text(reinterpret_cast<const char*>(blob.data() + length->start), length->length);
    if (!unicode::isValidUtf8(text)) {
        return std::nullopt;
    }
    return text;
}

} // namespace quorvel::AttributedBodyText
