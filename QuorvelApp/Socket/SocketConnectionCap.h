#pragma once

#include "QuorvelApp/Admission/GiveWayOrder.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace quorvel {

class SocketConnection;

/// The socket road's connections open at once, capped by the descriptor budget (`SocketRules::hasPlace`). At
/// the cap, the one that gives way for a newcomer is the first in `GiveWay`'s order (a connection that never
/// initialized and holds nothing, the oldest first) once past its `grace` (time for what was sent to it on
/// arrival to be read); what becomes of the newcomer is `SocketRules::fateOf`'s. The connections that may go
/// are kept in that order
/// (`GiveWayOrder`), so making room costs the same however many are held: one that initialized is dropped
/// from it the first time it comes up, one in use is set aside and filed again once `refileInUse` finds it
/// holds nothing. Used on the listener's strand only, but for `count`.
class SocketConnectionCap {
public:
    using Clock = GiveWayOrder::Clock;
    /// How long a connection that just arrived is kept from going, unless told otherwise.
    static constexpr std::chrono::milliseconds standardGrace{1000};

    /// `limit`: connections open at once; none when 0.
    explicit SocketConnectionCap(std::size_t limit, Clock::duration grace = standardGrace);

    std::size_t limit() const { return limit_; }
    /// Connections open now; any thread.
    std::size_t count() const { return count_.load(std::memory_order_relaxed); }
    /// Connections open and places reserved.
    std::size_t held() const { return open_.size() + reserved_; }
    /// Whether one more may be taken without making room (`SocketRules::hasPlace`).
    bool hasPlace() const;
    /// Keeps a place for a connection on its way, until `unreserve`.
    void reserve() { ++reserved_; }
    void unreserve() { --reserved_; }
    bool hasReservations() const { return reserved_ > 0; }
    /// Counts the connection `key`, which arrived at `arrived`.
    void add(std::uint64_t key, std::shared_ptr<SocketConnection> connection, Clock::time_point arrived);
    /// The connection `key` closed; false when it was not counted (any more).
    bool forget(std::uint64_t key);
    /// Who may make room now: the connection that gives way; or, when the one that would is within its
    /// grace, when it may.
    struct Room {
        std::optional<std::uint64_t> goes;
        std::optional<Clock::time_point> notBefore;
    };
    /// Finds the connection that gives way (`GiveWay::Room::socket`) at `now`, closing nothing; neither when
    /// none may.
    Room findRoom(Clock::time_point now);
    /// Takes `key`, found by `findRoom`, out of the count: the connection to be closed; none when it is gone.
    std::shared_ptr<SocketConnection> giveWay(std::uint64_t key);
    /// Files again the connections set aside in use that hold nothing now.
    void refileInUse();
    /// How many connections making room has looked at, in all.
    std::size_t looked() const { return looked_.load(std::memory_order_relaxed); }
    void forEach(const std::function<void(const std::shared_ptr<SocketConnection>&)>& visit) const;
    /// Every connection, oldest first; the count is then empty.
    std::vector<std::shared_ptr<SocketConnection>> takeAll();

private:
    struct Open {
        std::shared_ptr<SocketConnection> connection;
        Clock::time_point arrived;
    };

    const std::size_t limit_;
    const Clock::duration grace_;
    /// Oldest first.
    std::map<std::uint64_t, Open> open_;
    /// Those that may give way, as they were when last looked at.
    GiveWayOrder order_{GiveWay::Room::socket};
    /// Those found in use before they initialized: looked at again by `refileInUse`.
    std::set<std::uint64_t> inUse_;
    std::size_t reserved_ = 0;
    std::atomic<std::size_t> count_{0};
    std::atomic<std::size_t> looked_{0};
};

} // namespace quorvel
