#pragma once

#include "QuorvelCore/Access/HTTPConnection.h"
#include "QuorvelCore/Support/Error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// The format of "http-connections.json", the file of the stored connections: one compact JSON object
/// {"connections":[rows],"version":1}, keys in ascending order at every level, "/" not escaped, no line break
/// at the end.
namespace AccessKeyStoreFile {

inline constexpr std::string_view fileName = "http-connections.json";
inline constexpr unsigned filePermissions = 0600;
inline constexpr unsigned directoryPermissions = 0700;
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

/// The application's folder (`BridgeProtocol::applicationFolder`).
std::string directoryPath(std::string_view home, std::optional<std::string_view> xdgDataHome);
/// `directoryPath` + "/" + `fileName`.
std::string path(std::string_view home, std::optional<std::string_view> xdgDataHome);

/// The file's text for `rows`, in their order. Throws `EncodingError` for an instant that cannot be written.
std::string encode(const std::vector<HTTPConnection>& rows);
/// The rows of the file's text, in file order. The whole document is decoded (version, then every row)
/// before the version is looked at. Throws `DecodingError` (malformed JSON or rows) or `StoreFormatError`.
std::vector<HTTPConnection> decode(std::string_view text);

} // namespace AccessKeyStoreFile

} // namespace quorvel
