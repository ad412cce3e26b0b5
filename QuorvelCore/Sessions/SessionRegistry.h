#pragma once

#include "QuorvelCore/Sessions/Session.h"
#include "QuorvelCore/Support/Logger.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class MainQueue;

/// The process's one registry of live sessions. Callable from any thread; one mutex guards the table, the
/// next id and the observers, and is never held while the snapshot file is written or the observers are told.
///
/// Every change is published in the order the changes were made: the snapshot file (when set) is replaced by
/// the list as it stood right after the change, then one block is posted to the main queue that calls every
/// observer, in registration order, with that list. So the newest list always wins, in the file and for the
/// observers.
class SessionRegistry {
public:
    using Observer = std::function<void(const std::vector<Session>&)>;

    /// Writes the snapshot of the empty list at once when `snapshotFile` is set. `mainQueue` must outlive the
    /// registry.
    SessionRegistry(Logger logger, MainQueue& mainQueue,
                    std::optional<std::filesystem::path> snapshotFile = std::nullopt);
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
    /// Adds an observer; it is called on the main queue after every later change. Observers are never
    /// removed.
    void addObserver(Observer observer);

    const std::optional<std::filesystem::path>& snapshotFile() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quorvel
