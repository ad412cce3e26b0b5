#include "QuorvelCore/Access/CredentialHash.h"

#include "QuorvelCore/Support/Error.h"
#include "QuorvelCore/Support/HexDigit.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace quorvel {
namespace {

constexpr char hexDigits[] = "0123456789abcdef";
constexpr std::string_view malformed = "a credential hash is 64 lowercase hex characters";

/// The value of a lower-case hex digit, or -1.
int digitValue(char c) {
    return c >= 'A' && c <= 'F' ? -1 : hexDigitValue(c);
}

} // namespace

CredentialHash CredentialHash::hashing(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1 ||
        length != byteCount) {
        throw std::runtime_error("SHA-256 is unavailable");
    }
    std::string hex(2 * byteCount, '0');
    for (std::size_t i = 0; i < byteCount; ++i) {
        hex[2 * i] = hexDigits[digest[i] >> 4];
        hex[2 * i + 1] = hexDigits[digest[i] & 0x0f];
    }
    return CredentialHash(std::move(hex));
}

std::optional<CredentialHash> CredentialHash::fromHex(std::string_view hex) {
    if (hex.size() != 2 * byteCount) {
        return std::nullopt;
    }
    for (char c : hex) {
        if (digitValue(c) < 0) {
            return std::nullopt;
        }
    }
    return CredentialHash(std::string(hex));
}

CredentialHash CredentialHash::decode(const nlohmann::json& json) {
    if (!json.is_string()) {
        throw DecodingError(std::string(malformed));
    }
    auto hash = fromHex(json.get_ref<const std::string&>());
    if (!hash) {
        throw DecodingError(std::string(malformed));
    }
    return *std::move(hash);
}

CredentialHash::Bytes CredentialHash::bytes() const {
    Bytes bytes{};
    for (std::size_t i = 0; i < byteCount; ++i) {
        bytes[i] = static_cast<std::uint8_t>(digitValue(hex_[2 * i]) << 4 | digitValue(hex_[2 * i + 1]));
    }
    return bytes;
}

bool CredentialHash::constantTimeEquals(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size()) {
        return false;
    }
    if (a.empty()) {
        return true;
    }
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace quorvel
