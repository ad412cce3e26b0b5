#pragma once

#include "QuorvelCore/Sessions/Session.h"
#include "QuorvelCore/Support/Logger.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

class MainQueue;

/// The process's one registry of live sessions. Callable from any thread; one mutex guards the table, the
/// next id and the observers, and is never held while the snapshot is handed on or the observers are told.
/// A change costs at most logarithmic time in the number of open sessions.
///
/// Changes are published by the registry's own thread, coalesced: a change marks the table changed, and the
/// thread hands the snapshot of the newest list to the snapshot sink (when set) and makes sure one block is
/// pending on the main queue that tells every observer, in registration order, the list as it stands when the
/// block runs. Many changes between two publications give one publication; at most one observers' block is
/// pending at a time. So the newest list always wins, in the snapshot and for the observers, and observers
/// never see an older list after a newer one. A publication starts as soon as the previous one is done and
/// the minimum interval since its end has passed.
class SessionRegistry {
public:
    using Observer = std::function<void(const std::vector<Session>&)>;
    /// Receives the snapshot text (`SessionTable::encodeSnapshot`) on the registry's thread, or on the thread
    /// that makes the registry for the first one. It must not call back into the registry; what it throws is
    /// logged and ignored.
    using SnapshotSink = std::function<void(const std::string&)>;

    static constexpr std::chrono::milliseconds defaultPublicationInterval{2};

    /// Hands the snapshot of the empty list to `snapshot` at once when set. `mainQueue` must outlive the
    /// registry.
    SessionRegistry(Logger logger, MainQueue& mainQueue, SnapshotSink snapshot = {},
                    std::chrono::steady_clock::duration publicationInterval = defaultPublicationInterval);
    /// Publishes the final list, then stops the registry's thread.
    ~SessionRegistry();
    SessionRegistry(const SessionRegistry&) = delete;
    SessionRegistry& operator=(const SessionRegistry&) = delete;

    /// Opens a session and returns its id: 1 for the first, never reused.
    std::int64_t opened(Instant at, Session::Via via);
    /// Records the client of a session after its `initialize` handshake (the first client stays) and logs
    /// "assistant connected".
    void initialized(std::int64_t id, ClientIdentity client);
    /// Counts one delivered answer of a session.
    void answered(std::int64_t id);
    /// Removes a session when it ends.
    void closed(std::int64_t id);

    /// The live sessions, in opening order.
    std::vector<Session> sessions() const;
    /// The live session with `id`.
    std::optional<Session> session(std::int64_t id) const;
    /// Adds an observer; it is called on the main queue after later changes, with the newest list. Observers
    /// are never removed.
    void addObserver(Observer observer);
    /// Adds an observer that is told the live sessions as they stand when a block it posts runs on the main
    /// queue, then every later change as `addObserver`'s are. It is added under the lock before the list is
    /// read, so no change falls between the two; a list it is told is never older than one told before.
    void subscribe(Observer observer);

    /// Returns once every change made before the call is published: the snapshot handed on and an observers'
    /// block posted (or run). Not to be called from the snapshot sink.
    void flush();

private:
    struct Shared;
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quorvel
