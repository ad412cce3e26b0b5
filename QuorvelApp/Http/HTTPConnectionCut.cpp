#include "QuorvelApp/Http/HTTPConnectionCut.h"

#include "QuorvelApp/Http/HTTPDoorOptions.h"
#include "QuorvelCore/Support/InWords.h"

#include <array>
#include <chrono>

namespace quorvel {
namespace {

using Cut = HTTPConnectionCut;

constexpr std::array<HTTPCutWords, httpConnectionCuts> table{{
    {Cut::slowHead,
     "http door closed connections whose head came too slowly",
     408,
     "Quorvel stopped reading this request, as its head did not come whole within {headTimeout} of its first "
     "byte. Send it again, whole.",
     {},
     {}},
    {Cut::headsPastShare,
     "http door refused heads past their share of the heads' bytes",
     503,
     "Quorvel is reading the heads of many requests at once; this one was not read whole. Send it again in "
     "a second.",
     {},
     {}},
    {Cut::slowBody,
     "http door closed connections whose body came too slowly",
     408,
     "Quorvel stopped reading this request, as its body came slower than {bodyMinRate} a second (its first "
     "{bodyStartBytes} within {bodyStartTimeout}, then some every {bodyGapTimeout}). Send it again when "
     "it can come faster.",
     {},
     {}},
    {Cut::unreadStream, "http door closed streams their reader did not take", 0, {}, {}, {}},
    {Cut::placePastShare, "http door refused requests past their credential's share of connections", 503,
     "Quorvel is busy with other connections from this computer; this request was not read. Send it again "
     "in a second.",
     "Quorvel is busy with other connections of the same assistant; this request was not read. Send it again "
     "in a second.",
     "Quorvel is busy with other connections that use the endpoint's token; this request was not read. Send "
     "it again in a second."},
    {Cut::bodyPastShare, "http door refused bodies that could not start within their start time, unread", 503,
     "Quorvel is busy reading other large requests from this computer; this one was not read whole. Send it "
     "again in a second.",
     "Quorvel is busy reading other large requests of the same assistant; this one was not read whole. Send "
     "it again in a second.",
     "Quorvel is busy reading other large requests that use the endpoint's token; this one was not read "
     "whole. Send it again in a second."},
    {Cut::answerPastShare,
     "http door refused calls past their connection's share of answers, unrun",
     0,
     {},
     {},
     {}},
    {Cut::gaveWay,
     "http door closed the slowest connections of credentials past their share, for others",
     503,
     "Quorvel closed this request to make room for other connections; it was not read whole. Send it again "
     "in a second.",
     {},
     {}},
    {Cut::everyPlaceTaken,
     "http door refused connections: every place holds one that may not go",
     503,
     "Quorvel is answering as many requests as it can hold; this connection was closed before its request "
     "was read. Send it again in a second.",
     {},
     {}},
    {Cut::unshownClosed,
     "http door closed connections that showed no credential, for new ones",
     503,
     "Quorvel closed this connection to make room for a new one, as its request had not come whole. Send it "
     "again in a second.",
     {},
     {}},
    {Cut::noRequest,
     "http door closed new connections on which no request came",
     408,
     "Quorvel closed this connection, as no request came on it. Open a new one when there is a request to "
     "send.",
     {},
     {}},
    {Cut::placeKept,
     "http door refused requests past their share while a place was kept for another credential",
     503,
     "Quorvel keeps the place that came free for another client it had to turn away a moment ago; this "
     "request "
     "was not read. Send it again in a second.",
     {},
     {}},
}};

constexpr bool inOrder() {
    for (std::size_t at = 0; at < table.size(); ++at) {
        if (static_cast<std::size_t>(table[at].cut) != at) {
            return false;
        }
    }
    return true;
}
static_assert(inOrder(), "one row a cut, in the order of the cuts");

// The figure a "{name}" stands for.
std::string figure(std::string_view name, const HTTPConnectionLimits& limits) {
    if (name == "headTimeout") {
        return InWords::duration(std::chrono::duration_cast<std::chrono::milliseconds>(limits.headTimeout));
    }
    if (name == "headGrace") {
        return InWords::duration(std::chrono::duration_cast<std::chrono::milliseconds>(limits.headGrace));
    }
    if (name == "headMinRate") {
        return InWords::bytes(limits.headMinRate);
    }
    if (name == "bodyMinRate") {
        return InWords::bytes(limits.bodyMinRate);
    }
    if (name == "bodyStartBytes") {
        return InWords::bytes(limits.bodyStartBytes);
    }
    if (name == "bodyStartTimeout") {
        return InWords::duration(
            std::chrono::duration_cast<std::chrono::milliseconds>(limits.bodyStartTimeout));
    }
    if (name == "bodyGapTimeout") {
        return InWords::duration(
            std::chrono::duration_cast<std::chrono::milliseconds>(limits.bodyGapTimeout));
    }
    return "{" + std::string(name) + "}";
}

} // namespace

const HTTPCutWords& httpCutWords(HTTPConnectionCut cut) {
    return table[static_cast<std::size_t>(cut)];
}

std::string httpCutSentence(HTTPConnectionCut cut, HTTPCredentialKind kind,
                            const HTTPConnectionLimits& limits) {
    const HTTPCutWords& words = httpCutWords(cut);
    std::string_view text = words.sentence;
    if (kind == HTTPCredentialKind::oneAssistant && !words.ofOneAssistant.empty()) {
        text = words.ofOneAssistant;
    } else if (kind == HTTPCredentialKind::endpointToken && !words.ofEndpointToken.empty()) {
        text = words.ofEndpointToken;
    }
    std::string said;
    while (!text.empty()) {
        const std::size_t open = text.find('{');
        const std::size_t close = open == std::string_view::npos ? open : text.find('}', open);
        if (close == std::string_view::npos) {
            said += text;
            break;
        }
        said += text.substr(0, open);
        said += figure(text.substr(open + 1, close - open - 1), limits);
        text.remove_prefix(close + 1);
    }
    return said;
}

} // namespace quorvel
