// Why the door refused a request or closed a connection, and the words it answers and logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

struct HTTPConnectionLimits;

/// Every 503 of the door's asks its client to send again after a second.
inline constexpr std::string_view retryAfterField = "Retry-After";
inline constexpr std::string_view retryAfterSeconds = "1";

/// Why a request was refused, or a connection closed before it was answered, as the door logs it.
enum class HTTPConnectionCut : std::uint8_t {
    // Its head did not come whole within the head time-out.
    slowHead,
    // Its head would pass its share of the heads' bytes.
    headsPastShare,
    // Its body came below its floor.
    slowBody,
    unreadStream,
    placePastShare,
    bodyPastShare,
    answerPastShare,
    // Closed to make room for a new connection or a body waiting for its share.
    gaveWay,
    // A new connection turned away at once, every place holding a request in progress.
    everyPlaceTaken,
    // Closed, having shown no credential, for a new connection.
    unshownClosed,
    // A new connection on which nothing of a request came within the head time-out.
    noRequest,
    // A judged head of a credential past its share, while the place free is kept for another turned away.
    placeKept,
};

inline constexpr std::size_t httpConnectionCuts = static_cast<std::size_t>(HTTPConnectionCut::placeKept) + 1;

/// Whose credential the request showed, which a refusal names: an assistant's own (a stored connection or an
/// approved client), the endpoint token that several assistants may share, open mode's, or none yet.
enum class HTTPCredentialKind : std::uint8_t { none, oneAssistant, endpointToken, openMode };

/// What the door says of a cut: the line it logs (at most once a minute), and, where the peer can still read,
/// the status it answers with a sentence saying why. `status` is 0 where nothing is answered: the answer's
/// head is already out, or the answer says why itself. `sentence` is said whatever the credential, unless the
/// credential's own is given. A sentence's "{…}" is a figure of the connection's limits.
struct HTTPCutWords {
    HTTPConnectionCut cut;
    std::string_view logLine;
    unsigned status = 0;
    std::string_view sentence;
    std::string_view ofOneAssistant;
    std::string_view ofEndpointToken;
};

/// The words of `cut`: one row of the one table.
const HTTPCutWords& httpCutWords(HTTPConnectionCut cut);

/// The sentence the peer is answered for `cut` with a credential of `kind`, its figures those of `limits`;
/// empty where nothing is answered.
std::string httpCutSentence(HTTPConnectionCut cut, HTTPCredentialKind kind,
                            const HTTPConnectionLimits& limits);

} // namespace quorvel
