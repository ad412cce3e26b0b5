#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quorvel {

/// Who gives way when a place or a share must make room: the one order of the HTTP door's places, its
/// incoming bytes and the socket's connection cap. Pure: the callers describe their connections.
///
/// Who may go at all:
///  - a connection answered for the last time (`done`), for a head's place (it holds no other);
///  - a connection that has shown no credential (`head`) only when `silent`, having sent nothing for a while
///    (on the socket, one that never initialized and holds nothing, whatever its silence); a newcomer never
///    closes one still sending, and every one it may close is older than itself;
///  - a credential's kept-alive connection (`idle`, once `silent`: not one between a client's calls) or body
///    (`body`, `waiting`) only when its credential is past its share (`excess`); for the incoming bytes only
///    a `body`, past its share or the claimant's own;
///  - never a request that has arrived whole (`whole`): its credential gives the place back after its answer.
///
/// In what order:
///  1. `done`, oldest first;
///  2. silent heads, oldest first;
///  3. the credential furthest past its share first; within it its kept-alive connections, the longest idle
///     first, then its bodies, the slowest first.
namespace GiveWay {

enum class Stage : std::uint8_t { done, head, idle, body, waiting, whole };

/// What room is made for.
enum class Room : std::uint8_t {
    head,       // a new connection of the door, among the places kept for heads
    credential, // a judged head, among the credentials' places
    incoming,   // a body waiting for its credential's share of the incoming bytes
    socket,     // a new connection of the socket, at its cap
};

struct Candidate {
    Stage stage = Stage::head;
    /// The order of accepts: the oldest has the smallest.
    std::uint64_t accepted = 0;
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

/// The index of the candidate that gives way for `room`; none when none may.
std::optional<std::size_t> choose(Room room, std::span<const Candidate> candidates);

} // namespace GiveWay
} // namespace quorvel
