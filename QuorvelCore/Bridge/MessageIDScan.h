#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// What the bridge reads of a JSON-RPC message to pair calls with their answers, without parsing it: the
/// top-level object's "id" and whether it carries "method", "result" or "error" (each member of a top-level
/// array alike). Values before the id are skipped by their brackets and quotes, never decoded; a single
/// object's scan stops as soon as its kind is known, so a large body after the id is never looked at.
namespace MessageIDScan {

/// The most bytes of one message that are scanned; a message whose id lies beyond them is not paired.
inline constexpr std::size_t scanLimit = 65536;

/// A message with an id the application pairs: a string, or an integer that fits 64 signed bits.
struct Found {
    enum class Kind : std::uint8_t {
        /// Has "method": a request, which expects an answer with the same id.
        call,
        /// Has no "method": an answer to the call with the same id.
        answer,
    };

    Kind kind = Kind::call;
    /// The id as compared: "s" + the string's decoded value, or "n" + the integer in decimal, so that the
    /// number 1 and the string "1" differ while "\u0031" and "1" do not.
    std::string key;
    /// The id as the message wrote it (JSON text), for an answer made in its place.
    std::string text;

    bool operator==(const Found&) const = default;
};

/// Scans `bytes`, the start of one message (a line without its newline, at most `scanLimit` bytes), and
/// appends what it finds to `found`. `whole`: nothing follows these bytes. Returns false only when `whole`
/// is false and the bytes end before the message's kind is known: the caller scans again with more of it.
/// A message cut off, malformed or without a pairable id adds nothing.
bool scan(std::string_view bytes, bool whole, std::vector<Found>& found);

} // namespace MessageIDScan

} // namespace quorvel
