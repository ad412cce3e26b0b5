#pragma once

#include "QuorvelCore/Support/Instant.h"

#include <string>

namespace quorvel {

/// The shared endpoint token of token mode, kept in clear text in "endpoint-token.json" because the user is
/// shown it and assistants' configurations carry it.
struct EndpointToken {
    /// The whole credential: a minted `AccessKey`'s text, 51 characters.
    std::string secret;
    /// When it was minted.
    Instant issuedAt;

    /// A new token with a freshly minted secret, issued `now`.
    static EndpointToken mint(Instant now);
    /// What is shown before the user reveals the token: the key prefix and 16 bullets, the same for every
    /// token.
    static std::string masked();

    /// The file's text: one compact object {"secret":...,"issuedAt":...} in that order, the instant in UTC to
    /// the whole second. Throws `EncodingError` for an instant outside the years 1 to 9999.
    std::string encodeFile() const;
    /// Both members required ("issuedAt" an ISO 8601 instant), others ignored. Throws `DecodingError`.
    static EndpointToken decodeFile(std::string_view text);

    bool operator==(const EndpointToken&) const = default;
};

} // namespace quorvel
