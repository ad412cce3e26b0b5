#include "QuorvelCore/OAuth/OAuthClientTable.h"

#include "QuorvelCore/OAuth/OAuthDoor.h"
#include "QuorvelCore/Support/NameTrimming.h"

#include <algorithm>

namespace quorvel {

OAuthClient OAuthClientTable::registerClient(std::string_view name, std::vector<std::string> redirectURIs,
                                             Instant at, std::string id) {
    clients_.push_back(
        {std::move(id), std::string(trimmingSpacesAndNewlines(name)), std::move(redirectURIs), at});
    OAuthClient added = clients_.back();
    if (clients_.size() > OAuthDoor::registeredClientLimit) {
        clients_.erase(clients_.begin(),
                       clients_.begin() +
                           static_cast<std::ptrdiff_t>(clients_.size() - OAuthDoor::registeredClientLimit));
    }
    return added;
}

std::optional<OAuthClient> OAuthClientTable::client(std::string_view id) const {
    const auto found = std::ranges::find(clients_, id, &OAuthClient::id);
    if (found == clients_.end()) {
        return std::nullopt;
    }
    return *found;
}

} // namespace quorvel
