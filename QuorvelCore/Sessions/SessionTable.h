#pragma once

#include "QuorvelCore/Sessions/Session.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// The live sessions by ascending id, which is their opening order as the registry issues ids. Finding,
/// opening, changing and closing a session take logarithmic time. Every operation on an id that is not in the
/// table changes nothing.
class SessionTable {
public:
    /// One row of the snapshot file.
    struct SnapshotRow {
        std::int64_t id = 0;
        std::string label;
        bool initialized = false;
        std::optional<std::string> clientName;
        std::optional<std::string> clientVersion;
        /// The raw value of the session's assistant.
        std::optional<std::string> assistant;
        std::int64_t answersDelivered = 0;
        /// "http" or "socket".
        std::string via;
        /// The display name of an HTTP session's connection name.
        std::optional<std::string> connectionName;

        static SnapshotRow of(const Session& session);

        bool operator==(const SnapshotRow&) const = default;
    };

    /// Adds a new session, unless one with `id` exists.
    void opened(std::int64_t id, Instant at, Session::Via via);
    /// Records the client of a session that has none yet; the first client stays.
    void initialized(std::int64_t id, ClientIdentity client);
    /// Counts one delivered answer.
    void answered(std::int64_t id);
    /// Removes the session; the others keep their order.
    void closed(std::int64_t id);

    /// The session with `id`, or null; valid until the table next changes.
    const Session* find(std::int64_t id) const;
    /// The sessions by ascending id.
    std::vector<Session> sessions() const;
    std::size_t size() const { return sessions_.size(); }

    /// The snapshot text: a compact JSON array with one object per session, keys sorted, slashes unescaped,
    /// absent values as null. An empty list gives "[]".
    static std::string encodeSnapshot(const std::vector<Session>& sessions);

    bool operator==(const SessionTable&) const = default;

private:
    Session* findToChange(std::int64_t id);

    std::map<std::int64_t, Session> sessions_;
};

} // namespace quorvel
