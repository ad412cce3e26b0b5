#include "QuorvelCore/Access/Base64URL.h"

namespace quorvel::Base64URL {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

} // namespace

std::string encodedUnpadded(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n =
            std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        text += alphabet[n >> 18 & 63];
        text += alphabet[n >> 12 & 63];
        text += alphabet[n >> 6 & 63];
        text += alphabet[n & 63];
    }
    if (const std::size_t left = bytes.size() - i; left > 0) {
        const std::uint32_t n =
            std::uint32_t(bytes[i]) << 16 | (left == 2 ? std::uint32_t(bytes[i + 1]) << 8 : 0);
        text += alphabet[n >> 18 & 63];
        text += alphabet[n >> 12 & 63];
        if (left == 2) {
            text += alphabet[n >> 6 & 63];
        }
    }
    return text;
}

} // namespace quorvel::Base64URL
