#include "QuorvelCore/Support/Base64.h"

#include <openssl/evp.h>

namespace quorvel::Base64 {
namespace {

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

} // namespace

std::string encoded(std::span<const std::uint8_t> bytes, Alphabet alphabet) {
    std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    if (alphabet == Alphabet::url) {
        while (!text.empty() && text.back() == '=') {
            text.pop_back();
        }
        for (char& c : text) {
            c = c == '+' ? '-' : c == '/' ? '_' : c;
        }
    }
    return text;
}

std::string encoded(std::string_view bytes, Alphabet alphabet) {
    return encoded(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), alphabet);
}

std::optional<std::string> decoded(std::string_view text, Decoding decoding) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    if (text.empty()) {
        return std::string();
    }
    std::size_t padding = 0;
    while (padding < 2 && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    const std::string_view body = text.substr(0, text.size() - padding);
    for (char c : body) {
        if (sextet(c) < 0) {
            return std::nullopt;
        }
    }
    // The last character's bits that fall past the final byte.
    const int unusedMask = padding == 2 ? 0x0F : padding == 1 ? 0x03 : 0;
    if (decoding == Decoding::strict && (sextet(body.back()) & unusedMask) != 0) {
        return std::nullopt;
    }
    std::string bytes(text.size() / 4 * 3, '\0');
    const int length =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (length < 0 || static_cast<std::size_t>(length) != bytes.size()) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    bytes.resize(bytes.size() - padding);
    return bytes;
}

} // namespace quorvel::Base64
