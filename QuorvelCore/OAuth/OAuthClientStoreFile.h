#pragma once

#include "QuorvelCore/OAuth/OAuthClient.h"
#include "QuorvelCore/Support/Error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// The format of "oauth-clients.json", the registered clients: one compact JSON object
/// {"clients":[...],"version":1}, keys in ascending order at every level, "/" not escaped.
namespace OAuthClientStoreFile {

inline constexpr std::string_view fileName = "oauth-clients.json";
/// The only version written and read.
inline constexpr std::int64_t version = 1;

/// A file of a version this build does not read.
class StoreFormatError : public DecodingError {
public:
    explicit StoreFormatError(std::int64_t found);
    std::int64_t found() const { return found_; }

private:
    std::int64_t found_;
};

/// The file's text for `clients`, in their order. Throws `EncodingError` for an instant that cannot be
/// written.
std::string encode(const std::vector<OAuthClient>& clients);
/// The clients of the file's text, in file order. The whole document is decoded before the version is looked
/// at. Throws `DecodingError` (malformed JSON or clients) or `StoreFormatError`.
std::vector<OAuthClient> decode(std::string_view text);

} // namespace OAuthClientStoreFile
} // namespace quorvel
