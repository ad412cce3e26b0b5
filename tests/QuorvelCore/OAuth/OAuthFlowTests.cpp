/*
 * Drives OAuthFlow through registration, authorization, approval and code exchange without a
 * network or a real clock: the tests pass in the time, the ids and the code. An authorization
 * yields Ask, Redirected or Refused; an Ask is ended by settle, lapse or abandon, and the browser
 * learns the result by polling with the request id. An approval leaves a hashed code, which token
 * turns into Granted once. Limits on rate and lifetime apply along the way, so the number of calls
 * in a test and the moves of its clock matter.
 */
#include "QuorvelCore/OAuth/OAuthFlow.h"

#include "QuorvelCore/OAuth/OAuthCopy.h"
#include "QuorvelCore/OAuth/OAuthDoor.h"
#include "QuorvelCore/OAuth/PKCE.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

const Instant flowStart = utcInstant(2026, 3, 11, 9, 30);
const std::string callback = "http://127.0.0.1:8080/callback";
// 64 characters, inside the 43 to 128 that PKCE allows. The challenge in request() is derived from
// it, so a token body that sends it as proof matches.
const std::string verifier(64, 'v');

OAuthReply page(int status, std::string_view message) {
    // A 429 page has the busy title and the other statuses used here the refused one, so comparing
    // whole replies checks the title as well.
    return OAuthReply::page(status, status == 429 ? OAuthCopy::busyTitle : OAuthCopy::refusedTitle, message);
}

OAuthReply problem(OAuthErrorCode code, std::string_view description, int status = 400) {
    return OAuthReply::problem(status, code, description);
}

// An empty state and no state are different: an empty one is still appended, while std::nullopt
// leaves the member out. Escaping comes from OAuthReply::appending, so a case that has to pin the
// escaping itself must write the address out.
std::string errorLocation(std::string_view base, std::string_view error, std::string_view description,
                          std::optional<std::string> state = "xyz") {
    OAuthReply::QueryItems items{{"error", std::string(error)},
                                 {"error_description", std::string(description)}};
    if (state) {
        items.emplace_back("state", *state);
    }
    return OAuthReply::appending(items, base);
}

/// A flow with one registered client and a clock the test moves.
class OAuthFlowTest : public ::testing::Test {
protected:
    // Starts with one registered client and with registrations closed. client must stay declared
    // before flow, because members are built in order of declaration and this initialiser reads
    // client.
    OAuthFlowTest()
        : flow(OAuthClientTable({client}), false) {}

    // A complete, valid request. Changes overwrite fields by name, so a test can spoil one value
    // and keep the rest good; to leave a field out, it erases the field from the returned copy.
    OAuthFlow::Fields
    request(std::initializer_list<std::pair<const std::string, std::string>> changes = {}) const {
        OAuthFlow::Fields fields{
            {"client_id", client.id},          {"redirect_uri", callback},
            {"response_type", "code"},         {"code_challenge", PKCE::challenge(verifier)},
            {"code_challenge_method", "S256"}, {"state", "xyz"}};
        for (const auto& [name, value] : changes) {
            fields.insert_or_assign(name, value);
        }
        return fields;
    }

    // Numbers each call, polls included, since poll comes through here. To find the id of a
    // question, count the calls before it, also those that were refused.
    OAuthFlow::AuthorizeOutcome authorize(const OAuthFlow::Fields& fields,
                                          const std::optional<std::string>& origin = std::nullopt) {
        return flow.authorize(fields, now, origin, "REQ-" + std::to_string(++requests));
    }

    // A poll is an authorize call whose one field, quorvel_waiting, holds the id being asked
    // about.
    OAuthFlow::AuthorizeOutcome poll(const std::string& id) { return authorize({{"quorvel_waiting", id}}); }

    // Authorizes and approves with `code`; the pending request's id.
    std::string approve(const std::string& code) {
        const auto outcome = authorize(request());
        // get_if gives null for another outcome. ASSERT_TRUE can't be used in a function that
        // returns a value, so the empty id below keeps a failed expectation from reading through a
        // null pointer.
        const auto* ask = std::get_if<OAuthFlow::Ask>(&outcome);
        EXPECT_TRUE(ask);
        const std::string id = ask ? ask->pending.id : "";
        flow.settle(id, true, now, code);
        return id;
    }

    // Code, client id and proof go in unescaped, so a test must not use values that contain &, +
    // or %. An = does no harm, since a field is cut at its first one.
    std::string tokenBody(const std::string& code, const std::string& id, const std::string& redirect,
                          const std::string& proof) const {
        return "grant_type=authorization_code&code=" + code + "&client_id=" + id +
               "&redirect_uri=" + OAuthReply::appending({}, redirect) + "&code_verifier=" + proof;
    }

    OAuthFlow::TokenOutcome exchange(const std::string& body) { return flow.token(body, now, std::nullopt); }

    // The second URI already has a query, for checking that error members join it with & and not
    // with a second question mark.
    const OAuthClient client{"CLIENT-1", "Probe", {callback, "http://localhost/other?keep=1"}, flowStart};
    OAuthFlow flow;
    // Moving this does nothing by itself: the flow sees the new time at the next call that is
    // given it.
    Instant now = flowStart;
    int requests = 0;
};

TEST_F(OAuthFlowTest, AuthorizationRefusalsBeforeTheRedirectURIIsTrustedArePages) {
    struct Case {
        const char* name;
        OAuthFlow::Fields fields;
        OAuthReply expected;
    };
    // Until both the client and its redirect URI are known to match, a redirect could send the
    // browser to a stranger, so the error is shown as a page. Both are matched exactly: client-1
    // isn't CLIENT-1, and the registered callback with one more slash is another address.
    const Case cases[] = {
        {"no client_id", request({{"client_id", ""}}), page(400, OAuthCopy::unknownClient)},
        {"unregistered client", request({{"client_id", "client-1"}}), page(400, OAuthCopy::unknownClient)},
        {"no redirect_uri", request({{"redirect_uri", ""}}), page(400, OAuthCopy::redirectURIMissing)},
        {"trailing slash", request({{"redirect_uri", callback + "/"}}),
         page(400, OAuthDoor::redirectURIRefusal(callback + "/"))},
    };
    for (const Case& c : cases) {
        // Kept in a variable because get_if returns a pointer into it.
        const auto outcome = authorize(c.fields);
        const auto* refused = std::get_if<OAuthFlow::Refused>(&outcome);
        ASSERT_TRUE(refused) << c.name;
        EXPECT_EQ(refused->reply, c.expected) << c.name;
    }
    // A missing client_id must be answered like an empty one. The check on pending afterwards
    // shows that none of these refusals left a question waiting.
    OAuthFlow::Fields noClient = request();
    noClient.erase("client_id");
    EXPECT_EQ(std::get<OAuthFlow::Refused>(authorize(noClient)).reply, page(400, OAuthCopy::unknownClient));
    EXPECT_FALSE(flow.pending());

    // Apart from its origin this request is good, so the 403 is due to the origin alone.
    const auto foreign = authorize(request(), "http://evil.example");
    EXPECT_EQ(std::get<OAuthFlow::Refused>(foreign).reply, page(403, OAuthCopy::foreignOrigin));
}

TEST_F(OAuthFlowTest, AuthorizationErrorsAfterTheRedirectURIIsTrustedAreRedirects) {
    struct Case {
        const char* name;
        OAuthFlow::Fields fields;
        std::string location;
    };
    OAuthFlow::Fields noMethod = request();
    noMethod.erase("code_challenge_method");
    // The wrong response type gives this request something to fail on; the missing state isn't
    // reported as an error and only keeps state out of the answer.
    OAuthFlow::Fields noState = request({{"response_type", "token"}});
    noState.erase("state");
    // With the redirect URI matched, errors go back to the client in the address. The eight cases
    // fit within ten authorizations per ten minutes; with more than ten, the clock would have to
    // move. The last address is written out in full, which pins the escapes (%20, %3A, %22) and
    // the & that extends an existing query.
    const Case cases[] = {
        {"response type", request({{"response_type", "token"}}),
         errorLocation(callback, "unsupported_response_type", OAuthCopy::responseTypeMustBeCode)},
        {"no challenge", request({{"code_challenge", ""}}),
         errorLocation(callback, "invalid_request", OAuthCopy::pkceRequired)},
        {"lower-case method", request({{"code_challenge_method", "s256"}}),
         errorLocation(callback, "invalid_request", OAuthCopy::pkceMethodMustBeS256)},
        {"plain method", request({{"code_challenge_method", "plain"}}),
         errorLocation(callback, "invalid_request", OAuthCopy::pkceMethodMustBeS256)},
        {"no method", noMethod, errorLocation(callback, "invalid_request", OAuthCopy::pkceMethodMustBeS256)},
        {"no state", noState,
         errorLocation(callback, "unsupported_response_type", OAuthCopy::responseTypeMustBeCode,
                       std::nullopt)},
        {"empty state", request({{"response_type", "x"}, {"state", ""}}),
         errorLocation(callback, "unsupported_response_type", OAuthCopy::responseTypeMustBeCode, "")},
        {"existing query",
         request({{"redirect_uri", "http://localhost/other?keep=1"}, {"response_type", "x"}}),
         "http://localhost/"
         "other?keep=1&error=unsupported_response_type&error_description=Quorvel%20serves%20the%"
         "20authorization%20code%20grant%20only%3A%20response_type%20must%20be%20%22code%22.&state=xyz"},
    };
    for (const Case& c : cases) {
        const auto outcome = authorize(c.fields);
        const auto* redirected = std::get_if<OAuthFlow::Redirected>(&outcome);
        ASSERT_TRUE(redirected) << c.name;
        EXPECT_EQ(redirected->reply, OAuthReply::redirect(c.location)) << c.name;
    }
    EXPECT_FALSE(flow.pending());
}

TEST_F(OAuthFlowTest, ApprovalIsPolledAsTheSameRedirectForTwoMinutes) {
    // resource and scope leave no trace: the pending request below equals one sent without them.
    const auto outcome = authorize(request({{"resource", "http://127.0.0.1:1/mcp"}, {"scope", "all"}}));
    const auto& pending = std::get<OAuthFlow::Ask>(outcome).pending;
    EXPECT_EQ(pending,
              (PendingAuthorization{"REQ-1", client, callback, "xyz", PKCE::challenge(verifier), flowStart}));
    // While the question is open, a poll gets the waiting reply, carried in Refused although
    // nothing has been refused.
    EXPECT_EQ(std::get<OAuthFlow::Refused>(poll("REQ-1")).reply, OAuthReply::waiting("REQ-1"));

    // The two minutes run from the settling at 10 s, not from the request. At 130 s the answer is
    // still given, and given twice, as polling doesn't use it up; 1 ms later it is gone, and the
    // id is answered like an unknown one.
    now = flowStart + 10s;
    const OAuthReply answer = flow.settle("REQ-1", true, now, "quorvel_code");
    EXPECT_EQ(answer, OAuthReply::redirect(callback + "?code=quorvel_code&state=xyz"));
    EXPECT_FALSE(flow.pending());
    now += 120s;
    EXPECT_EQ(std::get<OAuthFlow::Redirected>(poll("REQ-1")).reply, answer);
    EXPECT_EQ(std::get<OAuthFlow::Redirected>(poll("REQ-1")).reply, answer);
    now += 1ms;
    EXPECT_EQ(std::get<OAuthFlow::Refused>(poll("REQ-1")).reply, page(400, OAuthCopy::noLongerWaiting));
    EXPECT_EQ(std::get<OAuthFlow::Refused>(poll("unknown")).reply, page(400, OAuthCopy::noLongerWaiting));
}

TEST_F(OAuthFlowTest, DenialRedirectsWithAccessDenied) {
    authorize(request());
    // settle takes a code even for a denial and must ignore it: none is stored, and the address
    // carries none.
    const OAuthReply answer = flow.settle("REQ-1", false, now, "quorvel_ignored");
    EXPECT_EQ(answer, OAuthReply::redirect(errorLocation(callback, "access_denied",
                                                         "The person at this computer denied the request.")));
    EXPECT_TRUE(flow.codes().empty());
    EXPECT_EQ(std::get<OAuthFlow::Redirected>(poll("REQ-1")).reply, answer);
    // Settling again, or another id, changes nothing.
    EXPECT_EQ(flow.settle("REQ-1", true, now, "quorvel_late"), page(400, OAuthCopy::noLongerWaiting));
    EXPECT_TRUE(flow.codes().empty());
}

TEST_F(OAuthFlowTest, OneRequestWaitsAtATimeForFiveMinutes) {
    ASSERT_TRUE(std::holds_alternative<OAuthFlow::Ask>(authorize(request())));
    EXPECT_EQ(flow.pending()->answerBy(), flowStart + 300s);
    EXPECT_EQ(std::get<OAuthFlow::Refused>(authorize(request())).reply, page(429, OAuthCopy::alreadyAsking));
    // The limit is inclusive: at exactly 300 s the first request still blocks others and hasn't
    // lapsed.
    now = flowStart + 300s;
    EXPECT_EQ(std::get<OAuthFlow::Refused>(authorize(request())).reply, page(429, OAuthCopy::alreadyAsking));
    EXPECT_FALSE(flow.takeLapsed());
    now += 1ms;
    // The next call settles the old request as lapsed, for its owner to report once, and its poll sends the
    // browser back saying that nobody answered.
    ASSERT_TRUE(std::holds_alternative<OAuthFlow::Ask>(authorize(request())));
    // The two refused calls used up REQ-2 and REQ-3.
    EXPECT_EQ(flow.pending()->id, "REQ-4");
    const std::optional<PendingAuthorization> lapsed = flow.takeLapsed();
    ASSERT_TRUE(lapsed);
    EXPECT_EQ(lapsed->id, "REQ-1");
    EXPECT_FALSE(flow.takeLapsed());
    const OAuthReply nobodyAnswered = OAuthReply::redirect(errorLocation(
        callback, "access_denied",
        "Nobody answered within 300 seconds, so this connection was not opened. Connect again to be asked "
        "again."));
    EXPECT_EQ(std::get<OAuthFlow::Redirected>(poll("REQ-1")).reply, nobodyAnswered);
    // Its question's deadline says the same.
    EXPECT_EQ(flow.lapse("REQ-4", now), nobodyAnswered);
    EXPECT_FALSE(flow.pending());
    EXPECT_FALSE(flow.takeLapsed()) << "reported by whoever lapsed it";
    EXPECT_EQ(flow.lapse("REQ-4", now), page(400, OAuthCopy::noLongerWaiting));
    ASSERT_TRUE(std::holds_alternative<OAuthFlow::Ask>(authorize(request())));
    // The poll above used up REQ-5.
    EXPECT_EQ(flow.pending()->id, "REQ-6");
    // A settle that no expiry has reached yet still counts.
    now += 400s;
    // 400 s is past the limit of 300 s, but no call came in between to lapse the request, so the
    // approval is honoured and yields a code.
    EXPECT_EQ(flow.settle("REQ-6", true, now, "quorvel_c"),
              OAuthReply::redirect(callback + "?code=quorvel_c&state=xyz"));
}

TEST_F(OAuthFlowTest, AbandonDropsOnlyThatRequest) {
    authorize(request());
    flow.abandon("REQ-other");
    EXPECT_TRUE(flow.pending());
    flow.abandon("REQ-1");
    EXPECT_FALSE(flow.pending());
    // Abandoning leaves no answer behind, unlike a denial or a lapse, so the poll gets a page and
    // not a redirect.
    EXPECT_EQ(std::get<OAuthFlow::Refused>(poll("REQ-1")).reply, page(400, OAuthCopy::noLongerWaiting));
}

TEST_F(OAuthFlowTest, TenAuthorizationsPerTenMinutesAndPollsAreFree) {
    // A wrong response type is answered at once and leaves nothing waiting. The eleventh call is
    // therefore turned away by the count and not by an open question; the two 429 pages have
    // different messages.
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(
            std::holds_alternative<OAuthFlow::Redirected>(authorize(request({{"response_type", "x"}}))));
    }
    EXPECT_EQ(std::get<OAuthFlow::Refused>(authorize(request())).reply,
              page(429, OAuthCopy::tooManyAuthorizations));
    // A poll is not counted and not refused.
    EXPECT_EQ(std::get<OAuthFlow::Refused>(poll("nothing")).reply, page(400, OAuthCopy::noLongerWaiting));
    // A refused request is not counted either: exactly 600 s after the first ten they still count...
    now = flowStart + 600s;
    EXPECT_EQ(std::get<OAuthFlow::Refused>(authorize(request())).reply,
              page(429, OAuthCopy::tooManyAuthorizations));
    // ... and just after, they do not.
    now += 1ms;
    EXPECT_TRUE(std::holds_alternative<OAuthFlow::Ask>(authorize(request())));
}

TEST_F(OAuthFlowTest, CountedAuthorizationsIncludeRefusedOnes) {
    for (int i = 0; i < 10; ++i) {
        // An unknown client is refused with a page, yet the attempt uses up one of the ten.
        authorize(request({{"client_id", "nobody"}}));
    }
    EXPECT_EQ(std::get<OAuthFlow::Refused>(authorize(request())).reply,
              page(429, OAuthCopy::tooManyAuthorizations));
}

TEST_F(OAuthFlowTest, ACodeIsExchangedOnceForTheGrant) {
    approve("quorvel_code1");
    // Only the hash of the code is held.
    ASSERT_EQ(flow.codes().size(), 1u);
    EXPECT_EQ(flow.codes()[0].hash, CredentialHash::hashing("quorvel_code1"));
    EXPECT_EQ(flow.codes()[0].clientID, client.id);

    const auto granted = exchange(tokenBody("quorvel_code1", client.id, callback, verifier));
    ASSERT_TRUE(std::holds_alternative<OAuthFlow::Granted>(granted));
    EXPECT_EQ(std::get<OAuthFlow::Granted>(granted).client, client);
    EXPECT_TRUE(flow.codes().empty());
    // The successful exchange removed the code, so the same body sent again is answered as if the
    // code had never been issued.
    EXPECT_EQ(
        std::get<OAuthFlow::Refused>(exchange(tokenBody("quorvel_code1", client.id, callback, verifier)))
            .reply,
        problem(OAuthErrorCode::invalidGrant, OAuthCopy::codeNotRecognised));
}

TEST_F(OAuthFlowTest, ExchangeRefusalsSpendTheCode) {
    struct Case {
        const char* name;
        std::string body;
        OAuthReply expected;
    };
    // Each body carries the right code and goes wrong elsewhere. The case without a client also
    // has a wrong redirect_uri, which shows that the client is checked first. A verifier that is
    // wrong, too short or absent gets one and the same message.
    const Case cases[] = {
        {"another client", tokenBody("quorvel_c", "CLIENT-2", callback, verifier),
         problem(OAuthErrorCode::invalidGrant, OAuthCopy::codeIsAnothersOrNot)},
        {"no client", "grant_type=authorization_code&code=quorvel_c&redirect_uri=x&code_verifier=" + verifier,
         problem(OAuthErrorCode::invalidGrant, OAuthCopy::codeIsAnothersOrNot)},
        {"other redirect", tokenBody("quorvel_c", client.id, "http://localhost/other?keep=1", verifier),
         problem(OAuthErrorCode::invalidGrant, OAuthCopy::redirectURIMismatch)},
        {"wrong verifier", tokenBody("quorvel_c", client.id, callback, std::string(64, 'w')),
         problem(OAuthErrorCode::invalidGrant, OAuthCopy::verifierMismatch)},
        {"short verifier", tokenBody("quorvel_c", client.id, callback, std::string(42, 'v')),
         problem(OAuthErrorCode::invalidGrant, OAuthCopy::verifierMismatch)},
        {"no verifier",
         "grant_type=authorization_code&code=quorvel_c&client_id=" + client.id +
             "&redirect_uri=" + OAuthReply::appending({}, callback),
         problem(OAuthErrorCode::invalidGrant, OAuthCopy::verifierMismatch)},
    };
    // Each round needs a new approval, because the round before spent the code; the same text can
    // serve again once the old entry is gone. Six approvals stay under the limit of ten
    // authorizations.
    for (const Case& c : cases) {
        approve("quorvel_c");
        EXPECT_EQ(std::get<OAuthFlow::Refused>(exchange(c.body)).reply, c.expected) << c.name;
        // The right exchange after a wrong one finds the code gone.
        EXPECT_EQ(
            std::get<OAuthFlow::Refused>(exchange(tokenBody("quorvel_c", client.id, callback, verifier)))
                .reply,
            problem(OAuthErrorCode::invalidGrant, OAuthCopy::codeNotRecognised))
            << c.name;
    }
}

TEST_F(OAuthFlowTest, ExchangeRefusalsThatKeepTheCode) {
    approve("quorvel_c");
    const std::string good = tokenBody("quorvel_c", client.id, callback, verifier);
    // The grant type is judged before the code is touched: this body names the real code and
    // doesn't spend it. Further down, quorvel_C differs only in case and matches nothing. The
    // exchange that succeeds at the end proves that the code outlived all six refusals.
    EXPECT_EQ(std::get<OAuthFlow::Refused>(exchange("grant_type=refresh_token&code=quorvel_c")).reply,
              problem(OAuthErrorCode::unsupportedGrantType, OAuthCopy::grantTypeMustBeCode));
    EXPECT_EQ(std::get<OAuthFlow::Refused>(exchange(std::string())).reply,
              problem(OAuthErrorCode::unsupportedGrantType, OAuthCopy::grantTypeMustBeCode));
    EXPECT_EQ(std::get<OAuthFlow::Refused>(flow.token(std::nullopt, now, std::nullopt)).reply,
              problem(OAuthErrorCode::unsupportedGrantType, OAuthCopy::grantTypeMustBeCode));
    EXPECT_EQ(std::get<OAuthFlow::Refused>(exchange("grant_type=authorization_code&code=")).reply,
              problem(OAuthErrorCode::invalidGrant, OAuthCopy::codeNotRecognised));
    EXPECT_EQ(std::get<OAuthFlow::Refused>(exchange("grant_type=authorization_code&code=quorvel_C")).reply,
              problem(OAuthErrorCode::invalidGrant, OAuthCopy::codeNotRecognised));
    // The body is good, so only the origin can be at fault, and the code must stay unspent for the
    // next line.
    EXPECT_EQ(std::get<OAuthFlow::Refused>(flow.token(good, now, "null")).reply,
              page(403, OAuthCopy::foreignOrigin));
    EXPECT_TRUE(std::holds_alternative<OAuthFlow::Granted>(exchange(good)));
}

TEST_F(OAuthFlowTest, CodesLastTwoMinutes) {
    approve("quorvel_a");
    // At 120 s, counted from the approval, the code still works; at 121 s it doesn't. The second
    // code is approved at the moved time, so its age starts from there.
    now += 120s;
    EXPECT_TRUE(std::holds_alternative<OAuthFlow::Granted>(
        exchange(tokenBody("quorvel_a", client.id, callback, verifier))));
    approve("quorvel_b");
    now += 121s;
    EXPECT_EQ(
        std::get<OAuthFlow::Refused>(exchange(tokenBody("quorvel_b", client.id, callback, verifier))).reply,
        problem(OAuthErrorCode::invalidGrant, OAuthCopy::codeNotRecognised));
}

TEST_F(OAuthFlowTest, ForgettingRegistrationsEndsEverythingButTheRateHistory) {
    // REQ-1 now has a stored answer and an unspent code, and the next call leaves REQ-2 waiting,
    // so there is one of each to lose.
    approve("quorvel_a");
    authorize(request());
    // The gate starts closed, so it is opened first; otherwise finding it closed afterwards would
    // prove nothing.
    flow.setAcceptingRegistrations(true);
    flow.forgetRegistrations();
    EXPECT_FALSE(flow.acceptingRegistrations());
    EXPECT_TRUE(flow.clients().clients().empty());
    EXPECT_EQ(std::get<OAuthFlow::Refused>(poll("REQ-2")).reply, page(400, OAuthCopy::noLongerWaiting));
    EXPECT_EQ(std::get<OAuthFlow::Refused>(poll("REQ-1")).reply, page(400, OAuthCopy::noLongerWaiting));
    EXPECT_EQ(
        std::get<OAuthFlow::Refused>(exchange(tokenBody("quorvel_a", client.id, callback, verifier))).reply,
        problem(OAuthErrorCode::invalidGrant, OAuthCopy::codeNotRecognised));
}

TEST_F(OAuthFlowTest, ACodeOfAClientDroppedMeanwhileIsNotRecognised) {
    // Open to registrations from the start, with the fixture's client as its oldest entry.
    OAuthFlow crowded(OAuthClientTable({client}), true);
    crowded.authorize(request(), now, std::nullopt, "R");
    crowded.settle("R", true, now, "quorvel_a");
    // The table keeps sixteen clients, so the sixteenth new one pushes out the first. Spacing them
    // an hour apart keeps them clear of the limit of five registrations in ten minutes.
    for (int i = 0; i < 16; ++i) {
        crowded.registerClient(R"({"redirect_uris":["http://localhost/cb"]})", now + std::chrono::hours(i),
                               std::nullopt, "NEW-" + std::to_string(i));
    }
    // The last registration was at 15 h, long past the code's two minutes. The exchange below goes
    // back to flowStart, so the dropped client is the one reason left for a refusal.
    ASSERT_FALSE(crowded.clients().client(client.id));
    // Exchanged within the code's lifetime.
    EXPECT_EQ(
        std::get<OAuthFlow::Refused>(
            crowded.token(tokenBody("quorvel_a", client.id, callback, verifier), flowStart, std::nullopt))
            .reply,
        problem(OAuthErrorCode::invalidGrant, OAuthCopy::codeNotRecognised));
}

TEST_F(OAuthFlowTest, RegistrationBodies) {
    flow.setAcceptingRegistrations(true);
    const OAuthReply notJSON = problem(OAuthErrorCode::invalidClientMetadata, OAuthCopy::registrationNotJSON);
    const OAuthReply needsURIs =
        problem(OAuthErrorCode::invalidRedirectURI, OAuthCopy::registrationNeedsRedirectURIs);
    struct Case {
        const char* name;
        std::optional<std::string> body;
        OAuthReply expected;
    };
    // Text that can't be read as JSON is told apart from JSON without a usable redirect_uris list;
    // a bare [] is valid JSON and falls in the second group. Nesting includes the outer object: 1
    // + 128 arrays is 129 levels, one too many. In the last case the first bad URI is the one
    // reported, not the third entry.
    const Case cases[] = {
        {"absent", std::nullopt, notJSON},
        {"empty", "", notJSON},
        {"not JSON", "redirect_uris=http://localhost/cb", notJSON},
        {"trailing content", R"({"redirect_uris":["http://localhost/cb"]} x)", notJSON},
        {"nested past 128 levels",
         R"({"redirect_uris":["http://localhost/cb"],"x":)" + std::string(128, '[') + std::string(128, ']') +
             "}",
         notJSON},
        {"an array", "[]", needsURIs},
        {"no redirect_uris", R"({"client_name":"x"})", needsURIs},
        {"not an array", R"({"redirect_uris":"http://localhost/cb"})", needsURIs},
        {"empty array", R"({"redirect_uris":[]})", needsURIs},
        {"not a string", R"({"redirect_uris":["http://localhost/cb",1]})", needsURIs},
        {"one off this machine",
         R"({"redirect_uris":["http://127.0.0.1/cb","https://127.0.0.1/cb","also not examined"]})",
         problem(OAuthErrorCode::invalidRedirectURI, OAuthDoor::redirectURIRefusal("https://127.0.0.1/cb"))},
    };
    for (const Case& c : cases) {
        // Refused bodies count towards the limit of five in 600 s, and there are eleven cases, so
        // each one starts after the previous attempt has left the window. The gate, opened once,
        // stays open throughout.
        now += 601s;
        const auto outcome = flow.registerClient(c.body, now, std::nullopt, "NEW");
        const auto* refused = std::get_if<OAuthFlow::Refused>(&outcome);
        ASSERT_TRUE(refused) << c.name;
        EXPECT_EQ(refused->reply, c.expected) << c.name;
    }
    // The one entry is the client that the fixture starts with.
    EXPECT_EQ(flow.clients().clients().size(), 1u) << "no client was recorded";
}

TEST_F(OAuthFlowTest, ARegistrationRecordsTheClientAndAnswers201) {
    flow.setAcceptingRegistrations(true);
    // Members the flow has no use for are ignored, even those asking for another grant type or a
    // client secret; the reply is the same registrationResponse as for other clients. The name is
    // trimmed, and the loopback origin passes.
    const auto outcome = flow.registerClient(
        R"({"redirect_uris":["http://[::1]:1/a","http://localhost/b"],"client_name":"  Tool  ","scope":"x",)"
        R"("grant_types":["implicit"],"token_endpoint_auth_method":"client_secret_basic","nested":[[[{}]]]})",
        now, "http://localhost:6274", "NEW");
    const auto& registered = std::get<OAuthFlow::Registered>(outcome);
    EXPECT_EQ(registered.client,
              (OAuthClient{"NEW", "Tool", {"http://[::1]:1/a", "http://localhost/b"}, now}));
    EXPECT_EQ(registered.reply, OAuthReply::json(201, registered.client.registrationResponse()));
    EXPECT_EQ(flow.clients().client("NEW"), registered.client);

    // A client_name of the wrong type counts as an empty name, whereas a wrong type in
    // redirect_uris is an error.
    const auto unnamed = flow.registerClient(R"({"redirect_uris":["http://localhost/b"],"client_name":7})",
                                             now, std::nullopt, "UNNAMED");
    EXPECT_EQ(std::get<OAuthFlow::Registered>(unnamed).client.name, "");

    // 128 levels of nesting are read; one more is refused (see RegistrationBodies).
    const auto deep = flow.registerClient(R"({"redirect_uris":["http://localhost/b"],"x":)" +
                                              std::string(127, '[') + std::string(127, ']') + "}",
                                          now, std::nullopt, "DEEP");
    EXPECT_TRUE(std::holds_alternative<OAuthFlow::Registered>(deep));
}

TEST_F(OAuthFlowTest, RegistrationGateOriginAndRateLimit) {
    const std::string body = R"({"redirect_uris":["http://localhost/cb"]})";
    // Neither this refusal nor the one for the foreign origin is counted. If they were, the four
    // registrations in the loop below wouldn't all fit in the limit of five.
    EXPECT_EQ(std::get<OAuthFlow::Refused>(flow.registerClient(body, now, std::nullopt, "A")).reply,
              problem(OAuthErrorCode::invalidClientMetadata, OAuthCopy::notExpectingARegistration, 403));
    flow.setAcceptingRegistrations(true);
    EXPECT_EQ(std::get<OAuthFlow::Refused>(flow.registerClient(body, now, "null", "A")).reply,
              page(403, OAuthCopy::foreignOrigin));
    // A registration refused for its body still counts.
    EXPECT_TRUE(std::holds_alternative<OAuthFlow::Refused>(flow.registerClient("{", now, std::nullopt, "A")));
    // Together with the refused body above, these four at 0, 1, 2 and 3 s make five, so the next
    // attempt gets 429.
    for (int i = 0; i < 4; ++i) {
        now = flowStart + std::chrono::seconds(i);
        EXPECT_TRUE(
            std::holds_alternative<OAuthFlow::Registered>(flow.registerClient(body, now, std::nullopt, "A")));
    }
    EXPECT_EQ(std::get<OAuthFlow::Refused>(flow.registerClient(body, now, std::nullopt, "B")).reply,
              problem(OAuthErrorCode::temporarilyUnavailable, OAuthCopy::tooManyRegistrations, 429));
    // At exactly 600 s the two attempts from time 0 still count. 1 ms later both drop out, which
    // leaves three and room for another.
    now = flowStart + 600s;
    EXPECT_TRUE(
        std::holds_alternative<OAuthFlow::Refused>(flow.registerClient(body, now, std::nullopt, "B")));
    now = flowStart + 600s + 1ms;
    EXPECT_TRUE(
        std::holds_alternative<OAuthFlow::Registered>(flow.registerClient(body, now, std::nullopt, "B")));
    // Closing the gate refuses again, without counting.
    flow.stopAcceptingRegistrations();
    // Four attempts are in the window by now, so the limit would let this one through; the 403
    // comes from the gate.
    EXPECT_EQ(std::get<OAuthFlow::Refused>(flow.registerClient(body, now, std::nullopt, "C")).reply.status,
              403);
}

TEST(OAuthFlowFields, FormAndQueryParsingOfHostileInput) {
    struct Case {
        const char* name;
        std::optional<std::string> text;
        OAuthFlow::Fields fields;
    };
    const std::string longValue(200000, 'x');
    // Text is cut at each &, and each piece at its first =. A value that can't be decoded stays
    // wholly as written, its + signs too, while a name that can't be decoded drops the field.
    // Names are case-sensitive, and an empty one is dropped, though %20 is a name of one space.
    // The NUL case gives its length of 3, because a string built from a plain literal would end at
    // the NUL.
    const Case cases[] = {
        {"absent", std::nullopt, {}},
        {"empty", "", {}},
        {"plain", "a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"plus is a space, escaped plus is a plus", "v=a+b%2Bc", {{"v", "a b+c"}}},
        {"last wins", "a=1&a=2&A=3", {{"a", "2"}, {"A", "3"}}},
        {"empty pieces", "&&a=1&&", {{"a", "1"}}},
        {"no equals sign", "flag&a", {{"flag", ""}, {"a", ""}}},
        {"equals signs in the value", "a==b=c", {{"a", "=b=c"}}},
        {"bad escape in a value stays as written", "v=100%+x%zz", {{"v", "100%+x%zz"}}},
        {"cut escape in a value", "v=%4", {{"v", "%4"}}},
        {"escape that is not UTF-8 in a value", "v=%C3%28+x", {{"v", "%C3%28+x"}}},
        {"bad escape in a name drops the field", "n%zz=1&ok=2", {{"ok", "2"}}},
        {"empty name", "=1&%20=2&ok=3", {{" ", "2"}, {"ok", "3"}}},
        {"UTF-8 escapes", "n=%C3%A9t%C3%A9", {{"n", "\u00e9t\u00e9"}}},
        {"raw bytes that are not UTF-8 are replaced", "n=\xff", {{"n", "\ufffd"}}},
        {"escaped NUL", "n=a%00b", {{"n", std::string("a\0b", 3)}}},
        {"very long value", "v=" + longValue, {{"v", longValue}}},
    };
    for (const Case& c : cases) {
        // Form bodies and query strings must give the same fields, so one table serves both.
        EXPECT_EQ(OAuthFlow::formFields(c.text), c.fields) << c.name;
        EXPECT_EQ(OAuthFlow::queryFields(c.text), c.fields) << c.name;
    }
}

TEST(OAuthFlowFields, FreshCodesHaveTheFormOfAnAccessKey) {
    const std::string code = OAuthFlow::freshCode();
    // The 8 characters of the prefix and 43 more make 51.
    EXPECT_EQ(code.size(), 51u);
    EXPECT_TRUE(code.starts_with("quorvel_"));
    EXPECT_NE(code, OAuthFlow::freshCode());
}

} // namespace
} // namespace quorvel
