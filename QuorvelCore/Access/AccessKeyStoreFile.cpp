#include "QuorvelCore/Access/AccessKeyStoreFile.h"

#include "QuorvelCore/Bridge/BridgeProtocol.h"
#include "QuorvelCore/Encoding/VersionedList.h"

namespace quorvel::AccessKeyStoreFile {

StoreFormatError::StoreFormatError(std::int64_t found)
    : DecodingError("the saved connections are version " + std::to_string(found) +
                    ", and this version of Quorvel reads version " + std::to_string(version))
    , found_(found) {}

std::string directoryPath(std::string_view home, std::optional<std::string_view> xdgDataHome) {
    return BridgeProtocol::applicationFolder(home, xdgDataHome);
}

std::string path(std::string_view home, std::optional<std::string_view> xdgDataHome) {
    return directoryPath(home, xdgDataHome) + "/" + std::string(fileName);
}

std::string encode(const std::vector<HTTPConnection>& records) {
    return VersionedList::encode(records, "connections", version);
}

std::vector<HTTPConnection> decode(std::string_view text) {
    return VersionedList::decode<HTTPConnection, StoreFormatError>(text, "connections",
                                                                   "the connections file", version);
}

} // namespace quorvel::AccessKeyStoreFile
