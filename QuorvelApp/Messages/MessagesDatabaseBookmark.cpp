/*
 * Stores the path of a chosen file with its device and inode numbers as JSON bytes under one
 * defaults key, and gives the path back once a file is found there. `remember` writes the record
 * and `resolvedPath` reads it, so `encode` and `decode` must agree on the three keys and their
 * types.
 */
#include "QuorvelApp/Messages/MessagesDatabaseBookmark.h"

#include "QuorvelCore/Messages/MessagesAccessError.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace quorvel {
namespace {

// Resolves symbolic links and relative parts, so a later change of working directory does not
// matter. When `realpath` fails the path returns unchanged, and the `stat` in `remember` then
// decides whether it is usable.
std::string absolutePath(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) {
        return resolved;
    }
    return path;
}

} // namespace

MessagesDatabaseBookmark::MessagesDatabaseBookmark(std::shared_ptr<platform::UserDefaults> defaults,
                                                   std::string handOver)
    : defaults_(std::move(defaults))
    , handOver_(std::move(handOver)) {}

platform::UserDefaults::Bytes MessagesDatabaseBookmark::encode(const Grant& grant) {
    const nlohmann::json json = {{"device", grant.device}, {"inode", grant.inode}, {"path", grant.path}};
    const std::string text = json.dump();
    return platform::UserDefaults::Bytes(text.begin(), text.end());
}

std::optional<MessagesDatabaseBookmark::Grant>
MessagesDatabaseBookmark::decode(const platform::UserDefaults::Bytes& data) {
    // With exceptions turned off, malformed text parses to a discarded value, which is not an
    // object and so ends as nothing.
    const nlohmann::json json = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (!json.is_object()) {
        return std::nullopt;
    }
    const auto path = json.find("path");
    const auto device = json.find("device");
    const auto inode = json.find("inode");
    // The string check has to come before `get_ref`, which throws on another type. Negative or
    // fractional numbers are refused too.
    if (path == json.end() || !path->is_string() || path->get_ref<const std::string&>().empty() ||
        device == json.end() || !device->is_number_unsigned() || inode == json.end() ||
        !inode->is_number_unsigned()) {
        return std::nullopt;
    }
    return Grant{path->get<std::string>(), device->get<std::uint64_t>(), inode->get<std::uint64_t>()};
}

void MessagesDatabaseBookmark::remember(const std::string& path) {
    const std::string absolute = absolutePath(path);
    struct stat info {};
    if (::stat(absolute.c_str(), &info) != 0) {
        throw MessagesAccessError::bookmarkUnusable(std::strerror(errno));
    }
    defaults_->setData(defaultsKey, encode(Grant{absolute, static_cast<std::uint64_t>(info.st_dev),
                                                 static_cast<std::uint64_t>(info.st_ino)}));
}

std::string MessagesDatabaseBookmark::resolvedPath() {
    const std::optional<platform::UserDefaults::Bytes> data = defaults_->dataForKey(defaultsKey);
    if (!data) {
        throw MessagesAccessError::noDatabaseChosen(handOver_);
    }
    const std::optional<Grant> grant = decode(*data);
    if (!grant) {
        throw MessagesAccessError::bookmarkUnusable("the stored link is damaged", handOver_);
    }
    struct stat info {};
    if (::stat(grant->path.c_str(), &info) != 0) {
        // `stat` gives `EACCES` when a directory on the way cannot be searched; the file may still
        // exist, so this is kept apart from a missing one.
        if (errno == EACCES) {
            throw MessagesAccessError::databaseUnreadable(grant->path, handOver_);
        }
        throw MessagesAccessError::bookmarkUnusable("the file it points at is no longer there", handOver_);
    }
    const Grant current{grant->path, static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
    // Both grants carry the same path, so only device or inode can differ. A stored inode 41
    // against a current 57 rewrites the record, and the same path is still returned.
    if (current != *grant) {
        // Another file now stands at the path: the grant is stale. Keep it current; a failure here changes
        // nothing.
        try {
            defaults_->setData(defaultsKey, encode(current));
        } catch (const std::exception&) {
        }
    }
    return grant->path;
}

} // namespace quorvel
