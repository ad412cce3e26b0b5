// The socket road's cap on connections open at once, and who gives way to a new one.
#include "QuorvelApp/Socket/SocketConnectionCap.h"

#include "QuorvelApp/Admission/SocketRules.h"
#include "QuorvelApp/Socket/SocketConnection.h"

namespace quorvel {
namespace {

// A connection as the ranking sees it: the newest take the largest keys; one filed as it arrives is a head,
// which grows out of its grace at the time it is filed with.
GiveWay::Candidate candidateOf(std::uint64_t key, ConnectionStage stage, bool grown) {
    return GiveWay::Candidate{.stage = stage, .accepted = key, .grown = grown};
}

} // namespace

SocketConnectionCap::SocketConnectionCap(std::size_t limit, Clock::duration grace)
    : limit_(limit)
    , grace_(grace) {}

bool SocketConnectionCap::hasPlace() const {
    return SocketRules::hasPlace(held(), limit_);
}

void SocketConnectionCap::add(std::uint64_t key, std::shared_ptr<SocketConnection> connection,
                              Clock::time_point arrived) {
    if (open_.emplace(key, Open{std::move(connection), arrived}).second) {
        order_.file(key, candidateOf(key, ConnectionStage::head, false), arrived + grace_);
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

SocketConnectionCap::Room SocketConnectionCap::findRoom(Clock::time_point now) {
    // The order keeps them as they arrived; the ranking judges the first as it is now.
    while (const std::optional<GiveWayOrder::Id> first = order_.first(now)) {
        looked_.fetch_add(1, std::memory_order_relaxed);
        const std::uint64_t key = *first;
        const auto found = open_.find(key);
        if (found == open_.end()) {
            order_.remove(key);
            continue;
        }
        const ConnectionStage stage = found->second.connection->stage();
        if (GiveWay::rank(GiveWay::Room::socket, candidateOf(key, stage, true))) {
            return Room{key, std::nullopt};
        }
        order_.remove(key);
        if (stage == ConnectionStage::whole) {
            // In use before it initialized: set aside until it holds nothing. Initialized, it never goes.
            inUse_.insert(key);
        }
    }
    // None may go now: the next to grow out of its grace may, the one it looked at last.
    const std::optional<Clock::time_point> next = order_.nextGrowing();
    if (next) {
        looked_.fetch_add(1, std::memory_order_relaxed);
    }
    return Room{std::nullopt, next};
}

std::shared_ptr<SocketConnection> SocketConnectionCap::giveWay(std::uint64_t key) {
    order_.remove(key);
    const auto found = open_.find(key);
    if (found == open_.end()) {
        return nullptr;
    }
    std::shared_ptr<SocketConnection> closing = std::move(found->second.connection);
    open_.erase(found);
    count_.store(open_.size(), std::memory_order_relaxed);
    return closing;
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
            order_.file(*at, candidateOf(*at, stage, true));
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
