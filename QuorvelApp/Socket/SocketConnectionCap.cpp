#include "QuorvelApp/Socket/SocketConnectionCap.h"

#include "QuorvelApp/Admission/GiveWayRanking.h"
#include "QuorvelApp/Socket/SocketConnection.h"

namespace quorvel {

SocketConnectionCap::SocketConnectionCap(std::size_t limit)
    : places_{limit, limit, 0} {}

bool SocketConnectionCap::hasPlace() const {
    if (places_.sum == 0) {
        return true;
    }
    // The process is the one holder of its connections.
    const std::size_t open = open_.size() + reserved_;
    return AdmissionRule::admits(Claim{1, open, open, 1}, places_);
}

void SocketConnectionCap::add(std::uint64_t key, std::shared_ptr<SocketConnection> connection) {
    if (open_.emplace(key, std::move(connection)).second) {
        uninitialized_.insert(key);
        count_.store(open_.size(), std::memory_order_relaxed);
    }
}

bool SocketConnectionCap::forget(std::uint64_t key) {
    uninitialized_.erase(key);
    if (open_.erase(key) == 0) {
        return false;
    }
    count_.store(open_.size(), std::memory_order_relaxed);
    return true;
}

std::shared_ptr<SocketConnection> SocketConnectionCap::makeRoom() {
    std::vector<GiveWay::Candidate> candidates;
    std::vector<std::set<std::uint64_t>::iterator> keys;
    for (auto at = uninitialized_.begin(); at != uninitialized_.end();) {
        const auto found = open_.find(*at);
        if (found == open_.end() || found->second->standing() == SocketConnection::Standing::initialized) {
            at = uninitialized_.erase(at);
            continue;
        }
        // One in use holds what its requests need, as a whole request does.
        const bool idle = found->second->standing() == SocketConnection::Standing::idleUninitialized;
        candidates.push_back({.stage = idle ? GiveWay::Stage::head : GiveWay::Stage::whole, .accepted = *at});
        keys.push_back(at);
        ++at;
    }
    const auto chosen = GiveWay::choose(GiveWay::Room::socket, candidates);
    if (!chosen) {
        return nullptr;
    }
    const auto found = open_.find(*keys[*chosen]);
    std::shared_ptr<SocketConnection> closing = std::move(found->second);
    uninitialized_.erase(keys[*chosen]);
    open_.erase(found);
    count_.store(open_.size(), std::memory_order_relaxed);
    return closing;
}

void SocketConnectionCap::forEach(
    const std::function<void(const std::shared_ptr<SocketConnection>&)>& visit) const {
    for (const auto& [key, connection] : open_) {
        visit(connection);
    }
}

std::vector<std::shared_ptr<SocketConnection>> SocketConnectionCap::takeAll() {
    std::vector<std::shared_ptr<SocketConnection>> all;
    all.reserve(open_.size());
    for (auto& [key, connection] : open_) {
        all.push_back(std::move(connection));
    }
    open_.clear();
    uninitialized_.clear();
    count_.store(0, std::memory_order_relaxed);
    return all;
}

} // namespace quorvel
