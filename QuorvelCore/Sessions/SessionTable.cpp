#include "QuorvelCore/Sessions/SessionTable.h"

#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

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
    // The registry's ids only grow: the hint makes adding one constant time.
    sessions_.try_emplace(
        sessions_.end(), id,
        Session{
            .id = id, .startedAt = at, .client = std::nullopt, .answersDelivered = 0, .via = std::move(via)});
}

void SessionTable::initialized(std::int64_t id, ClientIdentity client) {
    if (Session* session = findToChange(id); session != nullptr && !session->client) {
        session->client = std::move(client);
    }
}

void SessionTable::answered(std::int64_t id) {
    if (Session* session = findToChange(id)) {
        session->answersDelivered += 1;
    }
}

void SessionTable::closed(std::int64_t id) {
    sessions_.erase(id);
}

const Session* SessionTable::find(std::int64_t id) const {
    const auto found = sessions_.find(id);
    return found == sessions_.end() ? nullptr : &found->second;
}

Session* SessionTable::findToChange(std::int64_t id) {
    const auto found = sessions_.find(id);
    return found == sessions_.end() ? nullptr : &found->second;
}

std::vector<Session> SessionTable::sessions() const {
    std::vector<Session> list;
    list.reserve(sessions_.size());
    for (const auto& [id, session] : sessions_) {
        list.push_back(session);
    }
    return list;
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
