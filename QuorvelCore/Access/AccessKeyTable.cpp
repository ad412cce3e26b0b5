#include "QuorvelCore/Access/AccessKeyTable.h"

#include <algorithm>

namespace quorvel {

const HTTPConnection& AccessKeyTable::record(ConnectionName name, CredentialKind credential,
                                             const AccessKey& secret, Instant at, std::string id) {
    rows_.push_back({std::move(id), std::move(name), credential, secret.hash(), at, std::nullopt});
    return rows_.back();
}

std::optional<HTTPConnection> AccessKeyTable::verify(std::string_view presented) const {
    const CredentialHash::Bytes wanted = CredentialHash::hashing(presented).bytes();
    // No early exit: every row is converted and compared, and a match only moves the index.
    std::size_t found = rows_.size();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const CredentialHash::Bytes stored = rows_[i].credentialHash.bytes();
        const bool match = CredentialHash::constantTimeEquals(stored, wanted);
        found = match ? i : found;
    }
    if (found == rows_.size()) {
        return std::nullopt;
    }
    return rows_[found];
}

void AccessKeyTable::touch(std::string_view id, Instant at) {
    const auto row = std::ranges::find(rows_, id, &HTTPConnection::id);
    if (row != rows_.end()) {
        row->lastUsedAt = at;
    }
}

std::vector<HTTPConnection> AccessKeyTable::revoke(std::string_view id) {
    std::vector<HTTPConnection> removed;
    std::vector<HTTPConnection> kept;
    kept.reserve(rows_.size());
    for (HTTPConnection& row : rows_) {
        (row.id == id ? removed : kept).push_back(std::move(row));
    }
    rows_ = std::move(kept);
    return removed;
}

std::optional<HTTPConnection> AccessKeyTable::connection(std::string_view id) const {
    const auto row = std::ranges::find(rows_, id, &HTTPConnection::id);
    if (row == rows_.end()) {
        return std::nullopt;
    }
    return *row;
}

} // namespace quorvel
