#pragma once

#include "QuorvelCore/Access/ConnectionName.h"
#include "QuorvelCore/AssistantIdentity/Assistant.h"
#include "QuorvelCore/Sessions/ClientIdentity.h"
#include "QuorvelCore/Support/Instant.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

/// One live MCP session: an accepted socket connection or an HTTP session.
struct Session {
    /// The way a session came in: the application's socket, or HTTP through a stored connection.
    class Via {
    public:
        /// A connection on the application's Unix-domain socket.
        static Via socket() { return Via(); }
        /// An HTTP session authenticated by the stored connection `connection` (its id), held by `name`.
        static Via http(std::string connection, ConnectionName name) {
            return Via(Http{std::move(connection), std::move(name)});
        }

        /// The socket way in.
        Via() = default;

        bool isHTTP() const { return http_.has_value(); }
        /// The connection's id; nothing for a socket session.
        std::optional<std::string> connection() const;
        /// The connection's name; nothing for a socket session.
        std::optional<ConnectionName> name() const;

        bool operator==(const Via&) const = default;

    private:
        struct Http {
            std::string connection;
            ConnectionName name;
            bool operator==(const Http&) const = default;
        };
        explicit Via(Http http)
            : http_(std::move(http)) {}

        std::optional<Http> http_;
    };

    /// Issued by the registry: 1 for the first session of the process, never reused.
    std::int64_t id = 0;
    Instant startedAt{};
    /// Absent until the session's `initialize` handshake has been recorded.
    std::optional<ClientIdentity> client;
    /// Tool calls answered successfully in this session.
    std::int64_t answersDelivered = 0;
    Via via;

    /// The assistant an HTTP connection names; else the one the client's name is known for; else nothing.
    std::optional<Assistant> assistant() const;
    /// The name shown for the session in lists.
    std::string label() const;

    bool operator==(const Session&) const = default;
};

} // namespace quorvel
