#pragma once

#include "QuorvelCore/Access/AccessKey.h"
#include "QuorvelCore/Access/HTTPConnection.h"

#include <optional>
#include <string_view>
#include <vector>

namespace quorvel {

/// The stored connections in the order they were added, with the operations that change or search them. A
/// plain value: no lock, no clock, no storage; its owner supplies times and ids. Ids are not checked for
/// uniqueness, and compared as exact text.
class AccessKeyTable {
public:
    AccessKeyTable() = default;
    explicit AccessKeyTable(std::vector<HTTPConnection> rows)
        : rows_(std::move(rows)) {}

    const std::vector<HTTPConnection>& rows() const { return rows_; }

    /// Appends a row holding the hash of `secret` (never the secret), created `at`, not used yet; returns it.
    const HTTPConnection& record(ConnectionName name, CredentialKind credential, const AccessKey& secret,
                                 Instant at, std::string id);
    /// The row whose hash is the hash of `presented` (the last such row when several are), whatever its kind.
    /// Every row is compared in full, so the time taken depends on the number of rows only, not on which row
    /// matches or whether any does.
    std::optional<HTTPConnection> verify(std::string_view presented) const;
    /// Sets the last use of the first row with `id`; no row, no change.
    void touch(std::string_view id, Instant at);
    /// Removes every row with `id`, the others keeping their order; returns the removed rows.
    std::vector<HTTPConnection> revoke(std::string_view id);
    /// The first row with `id`.
    std::optional<HTTPConnection> connection(std::string_view id) const;

    bool operator==(const AccessKeyTable&) const = default;

private:
    std::vector<HTTPConnection> rows_;
};

} // namespace quorvel
