#include "QuorvelApp/Socket/SocketConnectionCap.h"

#include "QuorvelApp/Socket/SocketConnection.h"

namespace quorvel {
namespace {

// A connection that may give way, as the order files it: the newest take the largest keys.
GiveWay::Candidate headOf(std::uint64_t key) {
    return GiveWay::Candidate{.stage = ConnectionStage::head, .accepted = key};
}

} // namespace

SocketConnectionCap::SocketConnectionCap(std::size_t limit, Clock::duration grace)
    : places_{limit, limit, 0}
    , grace_(grace) {}

bool SocketConnectionCap::hasPlace() const {
    if (places_.sum == 0) {
        return true;
    }
    // The process is the one holder of its connections.
    const std::size_t open = open_.size() + reserved_;
    return AdmissionRule::admits(Claim{1, open, open, 1}, places_);
}

void SocketConnectionCap::add(std::uint64_t key, std::shared_ptr<SocketConnection> connection,
                              Clock::time_point arrived) {
    if (open_.emplace(key, Open{std::move(connection), arrived}).second) {
        order_.file(key, headOf(key));
        count_.store(open_.size(), std::memory_order_relaxed);
    }
}

bool SocketConnectionCap::forget(std::uint64_t key) {
    order_.remove(key);
    inUse_.erase(key);
    if (open_.erase(key) == 0) {
        return false;
    }
    count_.store(open_.size(), std::memory_order_relaxed);
    return true;
}

SocketConnectionCap::Room SocketConnectionCap::makeRoom(Clock::time_point now) {
    while (const std::optional<GiveWayOrder::Id> first = order_.first(now)) {
        looked_.fetch_add(1, std::memory_order_relaxed);
        const std::uint64_t key = *first;
        const auto found = open_.find(key);
        if (found == open_.end()) {
            order_.remove(key);
            continue;
        }
        const ConnectionStage stage = found->second.connection->stage();
        if (stage == ConnectionStage::head && now < found->second.arrived + grace_) {
            // The oldest that may go has just arrived, and those after it later still.
            return Room{nullptr, found->second.arrived + grace_};
        }
        order_.remove(key);
        switch (stage) {
        case ConnectionStage::head: {
            std::shared_ptr<SocketConnection> closing = std::move(found->second.connection);
            open_.erase(found);
            count_.store(open_.size(), std::memory_order_relaxed);
            return Room{std::move(closing), std::nullopt};
        }
        case ConnectionStage::whole:
            // In use before it initialized: it holds what its requests need, as a whole request does.
            inUse_.insert(key);
            break;
        default:
            // Initialized: it never goes for another.
            break;
        }
    }
    return {};
}

void SocketConnectionCap::refileInUse() {
    for (auto at = inUse_.begin(); at != inUse_.end();) {
        const auto found = open_.find(*at);
        const ConnectionStage stage =
            found == open_.end() ? ConnectionStage::idle : found->second.connection->stage();
        if (stage == ConnectionStage::whole) {
            ++at;
            continue;
        }
        if (stage == ConnectionStage::head) {
            order_.file(*at, headOf(*at));
        }
        at = inUse_.erase(at);
    }
}

void SocketConnectionCap::forEach(
    const std::function<void(const std::shared_ptr<SocketConnection>&)>& visit) const {
    for (const auto& [key, open] : open_) {
        visit(open.connection);
    }
}

std::vector<std::shared_ptr<SocketConnection>> SocketConnectionCap::takeAll() {
    std::vector<std::shared_ptr<SocketConnection>> all;
    all.reserve(open_.size());
    for (auto& [key, open] : open_) {
        all.push_back(std::move(open.connection));
    }
    open_.clear();
    order_.clear();
    inUse_.clear();
    count_.store(0, std::memory_order_relaxed);
    return all;
}

} // namespace quorvel
