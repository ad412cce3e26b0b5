#pragma once

#include "QuorvelApp/Admission/ConnectionStage.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quorvel {

/// Who gives way when a place or a share must make room: the one order of the HTTP door's places, its
/// incoming bytes and the socket's connection cap. Pure: the callers describe their connections. Where the
/// connections are many (the door's heads, the socket's cap), their owners keep them ordered by `rank`, so
/// that the one to go is found without looking at every connection.
///
/// Who may go at all:
///  - a connection answered for the last time (`done`), for a head's place (it holds no other);
///  - a connection that has shown no credential (`head`; on the socket, one that never initialized and holds
///    nothing) only once it is older than its grace (`grown`): a newcomer never closes one that has just
///    arrived;
///  - a credential's kept-alive connection (`idle`, once `silent`: not one between a client's calls) or body
///    (`body`, `waiting`) only when its credential is past its share (`excess`); for the incoming bytes only
///    a `body`, past its share or the claimant's own;
///  - never a request that has arrived whole (`whole`): its credential gives the place back after its answer.
///
/// In what order:
///  1. `done`, oldest first;
///  2. heads, the one that has sent least for its age first (the earliest `paidUntil`; on the socket, where
///     none sends, the oldest);
///  3. the credential furthest past its share first; within it its kept-alive connections, the longest idle
///     first, then its bodies, the slowest first.
namespace GiveWay {

using Stage = ConnectionStage;

/// What room is made for.
enum class Room : std::uint8_t {
    head,       // a new connection of the door, among the places of connections that have shown no credential
    credential, // a judged head, among the credentials' places
    incoming,   // a body waiting for its credential's share of the incoming bytes
    socket,     // a new connection of the socket, at its cap
};

struct Candidate {
    Stage stage = Stage::head;
    /// The order of accepts: the oldest has the smallest.
    std::uint64_t accepted = 0;
    /// A head: older than the heads' grace.
    bool grown = false;
    /// A head: the moment (seconds on one clock) up to which what it sent pays for its age at the heads'
    /// floor rate (its start and its bytes over the rate); for one that has sent nothing, its accept.
    double paidUntil = 0;
    /// A kept-alive connection: it has sent nothing for a while.
    bool silent = false;
    /// How far its credential is past its share of what room is made in.
    std::size_t excess = 0;
    /// Its credential is the claimant's.
    bool claimants = false;
    /// Seconds a kept-alive connection has been idle.
    double idle = 0;
    /// A body's bytes a second.
    double rate = 0;
};

/// Where a candidate stands in the order: the greater goes first.
struct Rank {
    int group = 0;
    std::size_t excess = 0;
    int kind = 0;
    double measure = 0;
    double older = 0;
    auto operator<=>(const Rank&) const = default;
};

/// The rank of `candidate` for `room`; none when it may not go for it.
std::optional<Rank> rank(Room room, const Candidate& candidate);

/// The index of the candidate that gives way for `room`; none when none may.
std::optional<std::size_t> choose(Room room, std::span<const Candidate> candidates);

} // namespace GiveWay
} // namespace quorvel
