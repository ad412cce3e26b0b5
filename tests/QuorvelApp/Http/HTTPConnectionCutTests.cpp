#include "QuorvelApp/Http/HTTPConnectionCut.h"

#include "QuorvelApp/Http/HTTPDoorOptions.h"

#include <gtest/gtest.h>

#include <set>

namespace quorvel {
namespace {

using Cut = HTTPConnectionCut;
using Kind = HTTPCredentialKind;

HTTPConnectionLimits doorLimits() {
    HTTPConnectionLimits limits;
    limits.headTimeout = std::chrono::seconds(5);
    limits.headGrace = std::chrono::seconds(1);
    limits.headMinRate = 1024;
    limits.bodyStartTimeout = std::chrono::seconds(5);
    limits.bodyStartBytes = 64 * 1024;
    limits.bodyGapTimeout = std::chrono::seconds(1);
    limits.bodyMinRate = 64 * 1024;
    return limits;
}

TEST(HTTPConnectionCutTest, EachCutIsAnsweredWithItsOwnWholeSentenceForEachKindOfCredential) {
    const std::string mine =
        "Quorvel is busy with other connections of the same assistant; this request was not "
        "read. Send it again in a second.";
    const std::string token =
        "Quorvel is busy with other connections that use the endpoint's token; this request "
        "was not read. Send it again in a second.";
    const std::string open =
        "Quorvel is busy with other connections from this computer; this request was not "
        "read. Send it again in a second.";
    const std::string bodyMine =
        "Quorvel is busy reading other large requests of the same assistant; this one "
        "was not read whole. Send it again in a second.";
    const std::string bodyToken =
        "Quorvel is busy reading other large requests that use the endpoint's token; "
        "this one was not read whole. Send it again in a second.";
    const std::string bodyOpen =
        "Quorvel is busy reading other large requests from this computer; this one was "
        "not read whole. Send it again in a second.";
    const std::string head = "Quorvel stopped reading this request, as its head did not come whole within 5 "
                             "seconds of its first byte. Send it again, whole.";
    const std::string silent =
        "Quorvel closed this connection, as no request came on it. Open a new one when "
        "there is a request to send.";
    const std::string heads = "Quorvel is reading the heads of many requests at once; this one was not read "
                              "whole. Send it again in a second.";
    const std::string body =
        "Quorvel stopped reading this request, as its body came slower than 64 KiB a second "
        "(its first 64 KiB within 5 seconds, then some every 1 second). Send it again when "
        "it can come faster.";
    const std::string gave =
        "Quorvel closed this request to make room for other connections; it was not read "
        "whole. Send it again in a second.";
    const std::string full =
        "Quorvel is answering as many requests as it can hold; this connection was closed "
        "before its request was read. Send it again in a second.";
    const std::string unshown =
        "Quorvel closed this connection to make room for a new one, as its request had "
        "not come whole. Send it again in a second.";
    struct Case {
        Cut cut;
        Kind kind;
        unsigned status;
        std::string sentence;
    };
    const Case cases[] = {
        {Cut::placePastShare, Kind::oneAssistant, 503, mine},
        {Cut::placePastShare, Kind::endpointToken, 503, token},
        {Cut::placePastShare, Kind::openMode, 503, open},
        {Cut::bodyPastShare, Kind::oneAssistant, 503, bodyMine},
        {Cut::bodyPastShare, Kind::endpointToken, 503, bodyToken},
        {Cut::bodyPastShare, Kind::openMode, 503, bodyOpen},
        // Cuts that do not depend on whose credential it is say the same to all.
        {Cut::slowHead, Kind::none, 408, head},
        {Cut::headsPastShare, Kind::none, 503, heads},
        {Cut::slowBody, Kind::oneAssistant, 408, body},
        {Cut::slowBody, Kind::endpointToken, 408, body},
        {Cut::slowBody, Kind::openMode, 408, body},
        {Cut::gaveWay, Kind::oneAssistant, 503, gave},
        {Cut::gaveWay, Kind::endpointToken, 503, gave},
        {Cut::gaveWay, Kind::openMode, 503, gave},
        {Cut::gaveWay, Kind::none, 503, gave},
        {Cut::everyPlaceTaken, Kind::none, 503, full},
        {Cut::unshownClosed, Kind::none, 503, unshown},
        {Cut::noRequest, Kind::none, 408, silent},
        {Cut::placeKept, Kind::oneAssistant, 503,
         "Quorvel keeps the place that came free for another client it had to turn away a moment ago; this "
         "request was not read. Send it again in a second."},
        // The peer cannot read an answer any more, or its answer says why.
        {Cut::unreadStream, Kind::oneAssistant, 0, ""},
        {Cut::answerPastShare, Kind::oneAssistant, 0, ""},
    };
    std::set<Cut> covered;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cut));
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(httpCutWords(c.cut).cut, c.cut);
        EXPECT_EQ(httpCutWords(c.cut).status, c.status);
        EXPECT_EQ(httpCutSentence(c.cut, c.kind, doorLimits()), c.sentence);
        EXPECT_FALSE(httpCutWords(c.cut).logLine.empty());
        covered.insert(c.cut);
    }
    EXPECT_EQ(covered.size(), httpConnectionCuts) << "every cut has its case";
}

TEST(HTTPConnectionCutTest, AFloorIsSaidWithTheFiguresOfItsLimits) {
    HTTPConnectionLimits limits = doorLimits();
    limits.headTimeout = std::chrono::milliseconds(1500);
    limits.headGrace = std::chrono::milliseconds(400);
    limits.headMinRate = 500;
    limits.bodyMinRate = 2 * 1024 * 1024;
    limits.bodyStartBytes = 1000;
    limits.bodyStartTimeout = std::chrono::milliseconds(300);
    limits.bodyGapTimeout = std::chrono::seconds(2);
    EXPECT_EQ(
        httpCutSentence(Cut::slowBody, Kind::none, limits),
        "Quorvel stopped reading this request, as its body came slower than 2 MiB a second (its first 1000 "
        "bytes within 300 ms, then some every 2 seconds). Send it again when it can come faster.");
    EXPECT_EQ(
        httpCutSentence(Cut::slowHead, Kind::none, limits),
        "Quorvel stopped reading this request, as its head did not come whole within 1500 ms of its first "
        "byte. Send it again, whole.");
}

} // namespace
} // namespace quorvel
