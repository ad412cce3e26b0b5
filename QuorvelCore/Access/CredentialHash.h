#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

/// The SHA-256 of a credential's text as 64 lower-case hexadecimal digits: what is stored in place of a
/// credential. Every value has that form; it is made only by hashing, by `fromHex` or by `decode`, which
/// check it.
class CredentialHash {
public:
    static constexpr std::size_t byteCount = 32;
    using Bytes = std::array<std::uint8_t, byteCount>;

    /// The SHA-256 of the UTF-8 bytes of `text`, taken as they are (no normalisation, no trimming).
    static CredentialHash hashing(std::string_view text);
    /// `hex` when it is exactly 64 characters of 0-9 and a-f; nothing otherwise.
    static std::optional<CredentialHash> fromHex(std::string_view hex);
    /// A JSON string of the form `fromHex` accepts; throws `DecodingError` otherwise.
    static CredentialHash decode(const nlohmann::json& json);

    const std::string& hex() const { return hex_; }
    /// The 32 digest bytes the digits stand for.
    Bytes bytes() const;

    /// Whether the two byte strings are equal, in time that depends only on their lengths: different lengths
    /// are unequal at once, two empty ones equal; otherwise every byte is compared.
    static bool constantTimeEquals(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

    /// Ordinary text comparison of `hex`; for secrets use `constantTimeEquals` on `bytes`.
    bool operator==(const CredentialHash&) const = default;

private:
    explicit CredentialHash(std::string hex)
        : hex_(std::move(hex)) {}

    std::string hex_;
};

} // namespace quorvel

template <> struct std::hash<quorvel::CredentialHash> {
    std::size_t operator()(const quorvel::CredentialHash& hash) const noexcept {
        return std::hash<std::string>()(hash.hex());
    }
};
