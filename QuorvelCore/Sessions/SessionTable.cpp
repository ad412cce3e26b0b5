#include "QuorvelCore/Sessions/SessionTable.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace quorvel {
namespace {

Session* find(std::vector<Session>& sessions, std::int64_t id) {
    const auto found =
        std::find_if(sessions.begin(), sessions.end(), [id](const Session& s) { return s.id == id; });
    return found == sessions.end() ? nullptr : &*found;
}

nlohmann::json orNull(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

} // namespace

SessionTable::SnapshotRow SessionTable::SnapshotRow::of(const Session& session) {
    SnapshotRow row;
    row.id = session.id;
    row.label = session.label();
    row.initialized = session.client.has_value();
    if (session.client) {
        row.clientName = session.client->name;
        row.clientVersion = session.client->version;
    }
    if (const auto assistant = session.assistant()) {
        row.assistant = std::string(assistant->rawValue());
    }
    row.answersDelivered = session.answersDelivered;
    row.via = session.via.isHTTP() ? "http" : "socket";
    if (const auto name = session.via.name()) {
        row.connectionName = name->displayName();
    }
    return row;
}

void SessionTable::opened(std::int64_t id, Instant at, Session::Via via) {
    if (find(sessions, id) != nullptr) {
        return;
    }
    sessions.push_back(Session{
        .id = id, .startedAt = at, .client = std::nullopt, .answersDelivered = 0, .via = std::move(via)});
}

void SessionTable::initialized(std::int64_t id, ClientIdentity client) {
    if (Session* session = find(sessions, id); session != nullptr && !session->client) {
        session->client = std::move(client);
    }
}

void SessionTable::answered(std::int64_t id) {
    if (Session* session = find(sessions, id)) {
        session->answersDelivered += 1;
    }
}

void SessionTable::closed(std::int64_t id) {
    const auto found =
        std::find_if(sessions.begin(), sessions.end(), [id](const Session& s) { return s.id == id; });
    if (found != sessions.end()) {
        sessions.erase(found);
    }
}

std::string SessionTable::encodeSnapshot(const std::vector<Session>& sessions) {
    // nlohmann's object keeps its keys sorted and never escapes '/'.
    nlohmann::json rows = nlohmann::json::array();
    for (const Session& session : sessions) {
        const SnapshotRow row = SnapshotRow::of(session);
        nlohmann::json object = {
            {"answersDelivered", row.answersDelivered},
            {"assistant", orNull(row.assistant)},
            {"clientName", orNull(row.clientName)},
            {"clientVersion", orNull(row.clientVersion)},
            {"connectionName", orNull(row.connectionName)},
            {"id", row.id},
            {"initialized", row.initialized},
            {"label", row.label},
            {"via", row.via},
        };
        rows.push_back(std::move(object));
    }
    // Client texts arrive from the network: ill-formed UTF-8 is written as U+FFFD rather than failing.
    return rows.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace quorvel
