#pragma once

#include "QuorvelCore/Bridge/BridgeProtocol.h"
#include "QuorvelCore/Bridge/StdioPipeConfiguration.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace quorvel {

/// How long the bridge bears with an application whose connections end: whether it connects again, after
/// what pause, what it tells the person, and when it gives up. A connection the application refused, closed
/// for room or turned away, having read none of it, is tried again quietly after a pause that doubles up to
/// its ceiling, said once for each change of the application's words; refusals that go on for the connect
/// budget end it. One turned away for having sent nothing when the bridge had sent on it was judged before
/// its bytes came: it is tried again at once, quietly, a few times in a row. A connection that ends
/// otherwise relaunches the application, and so many in a row that passed nothing on end it; one that
/// passed lines on and ended with nothing owed to the assistant relaunches it only once the assistant sends
/// something, so that an application quit stays quit while its assistant is idle. Calls that
/// waited in silence past the answer bound end it at once. A value: the relay tells it each ending and
/// carries out what it says.
class BridgePatience {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Words = BridgeProtocol::ConnectionWords;

    /// How a connection ended.
    struct Ended {
        /// It passed a line on: the application took the connection.
        bool spoke = false;
        /// The application's last words about it, when it read none of it.
        Words words = Words::none;
        /// The bridge wrote to it, or began to.
        bool sent = false;
        /// Calls waited past the answer bound with nothing coming back.
        bool silent = false;
        /// Calls sent on it were unanswered, a line was under way on it, or input waited to be sent.
        bool owed = false;
    };

    enum class Step : std::uint8_t {
        /// Connect again after `pause`, and send first what the application did not read.
        connectAgain,
        /// Start the application when nothing serves the socket, and connect again.
        relaunch,
        /// The same, once the assistant has sent something.
        relaunchOnInput,
        giveUp,
    };

    /// What the person is told now.
    enum class Told : std::uint8_t {
        nothing,
        /// The application refused the connection: connecting again within the budget.
        refused,
        /// The application closed the connection to make room: connecting again.
        closedForRoom,
        /// The application turned the connection away before it sent anything: connecting again.
        turnedAway,
        /// The connection closed mid-session: relaunching.
        closedMidSession,
        /// The connection closed mid-session with nothing owed: relaunching once the assistant sends.
        closedIdle,
        /// Giving up: every connection refused for the budget.
        refusedTooLong,
        /// Giving up: so many connections in a row ended with nothing passed on.
        diedSilently,
        /// Giving up: calls waited in silence.
        unanswered,
    };

    struct Next {
        Step step = Step::relaunch;
        Told told = Told::nothing;
        /// Before `connectAgain`, in seconds.
        double pause = 0;

        bool operator==(const Next&) const = default;
    };

    /// How many turn-aways in a row of a connection the bridge had sent on are tried again at once.
    static constexpr int maximumQuickTries = 3;

    /// Bears as `configuration`'s pauses, connect budget and silent deaths say.
    explicit BridgePatience(StdioPipeConfiguration configuration);

    /// What follows a connection that ended at `now`.
    Next after(Ended ended, TimePoint now);

private:
    StdioPipeConfiguration configuration_;
    double pause_;
    /// Since when every connection has been refused; none while one was not.
    std::optional<TimePoint> refusedSince_;
    /// The words last said of a refused or closed connection, until one ends otherwise.
    Words told_ = Words::none;
    int silentDeaths_ = 0;
    /// Turn-aways after sending tried again at once, in a row.
    int quickTries_ = 0;
};

} // namespace quorvel
