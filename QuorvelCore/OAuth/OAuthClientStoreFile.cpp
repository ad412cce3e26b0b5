#include "QuorvelCore/OAuth/OAuthClientStoreFile.h"

#include "QuorvelCore/Encoding/VersionedList.h"

namespace quorvel::OAuthClientStoreFile {

StoreFormatError::StoreFormatError(std::int64_t found)
    : DecodingError("the saved registrations are version " + std::to_string(found) +
                    ", and this version of Quorvel reads version " + std::to_string(version))
    , found_(found) {}

std::string encode(const std::vector<OAuthClient>& records) {
    return VersionedList::encode(records, "clients", version);
}

std::vector<OAuthClient> decode(std::string_view text) {
    return VersionedList::decode<OAuthClient, StoreFormatError>(text, "clients", "the registrations file",
                                                                version);
}

} // namespace quorvel::OAuthClientStoreFile
