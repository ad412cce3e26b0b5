#pragma once

#include <cstdint>

namespace quorvel {

/// How far a connection of either road has come: the one vocabulary by which the door and the socket judge
/// who gives way. The socket's connections know three: `head` (a session that never initialized and holds
/// nothing), `whole` (one that never initialized and holds a request or an answer) and `idle` (an initialized
/// session, whatever it holds: the socket never closes one for another).
enum class ConnectionStage : std::uint8_t {
    /// It has shown no credential (on the socket: its session never initialized) and has no request in
    /// progress past its head: it has sent nothing yet, or it is sending its first head.
    head,
    /// It has shown itself (a judged head; an initialized session) and waits for its next request, or reads
    /// its head.
    idle,
    /// Its request's body is being read.
    body,
    /// Its body waits, unread, for room.
    waiting,
    /// A whole request is being answered (on the socket: it holds a request or an answer).
    whole,
    /// Answered for the last time, or refused: it is going.
    done,
};

} // namespace quorvel
