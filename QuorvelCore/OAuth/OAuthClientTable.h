#pragma once

#include "QuorvelCore/OAuth/OAuthClient.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// The registered clients in registration order, oldest first; only the newest
/// `OAuthDoor::registeredClientLimit` are kept. A plain value: its owner supplies times and ids.
class OAuthClientTable {
public:
    OAuthClientTable() = default;
    explicit OAuthClientTable(std::vector<OAuthClient> clients)
        : clients_(std::move(clients)) {}

    const std::vector<OAuthClient>& clients() const { return clients_; }

    /// Records a client under `id` with the name trimmed of white space and line breaks at both ends and
    /// returns it; the oldest clients beyond the limit are dropped. Never fails: the caller checked the URIs.
    OAuthClient registerClient(std::string_view name, std::vector<std::string> redirectURIs, Instant at,
                               std::string id);
    /// The first client whose id is exactly `id`.
    std::optional<OAuthClient> client(std::string_view id) const;
    void removeAll() { clients_.clear(); }

    bool operator==(const OAuthClientTable&) const = default;

private:
    std::vector<OAuthClient> clients_;
};

} // namespace quorvel
