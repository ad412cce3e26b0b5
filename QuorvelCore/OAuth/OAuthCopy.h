/*
 * Holds the wording that a person reads on a refusal page and that a client reads in an error
 * description. The OAuth flow pairs each text with a status, an error code or a title, so no logic
 * lives here. The constants are views of string literals, which last for the whole run, so replies
 * built from them at any time may read them.
 */
#pragma once

#include <string_view>

namespace quorvel {

/// The fixed sentences of the OAuth pages and error objects.
namespace OAuthCopy {

inline constexpr std::string_view refusedTitle = "Quorvel did not allow this";
// Title of the refusal pages sent with status 429, which covers both a used-up rate limit and a
// consent question that is still open.
inline constexpr std::string_view busyTitle = "Quorvel is busy";
// Shown as a page and not sent by redirect, because without a known client there is no registered
// redirect URI to compare with. A missing or empty client_id gets this text too.
inline constexpr std::string_view unknownClient =
    "This application is not one Quorvel is set up for. In Quorvel, open Settings \u2192 Connections and "
    "choose Add to start again.";
inline constexpr std::string_view redirectURIMissing =
    "The application did not say where Quorvel should send it back to, so Quorvel stopped. This is a fault "
    "in "
    "the application.";
inline constexpr std::string_view alreadyAsking =
    "Quorvel is already asking about another assistant. Answer that window first, then try again.";
inline constexpr std::string_view noLongerWaiting =
    "This request is no longer waiting for an answer. Start again from the application.";
inline constexpr std::string_view noSuchPath = "Quorvel does not answer at this address.";
inline constexpr std::string_view foreignOrigin = "Quorvel answers this only for pages on this computer.";
inline constexpr std::string_view tooManyAuthorizations =
    "Too many applications have asked to connect in a short time, so Quorvel has stopped answering for a few "
    "minutes.";
inline constexpr std::string_view notExpectingARegistration =
    "Quorvel is not expecting a new assistant. In Quorvel, open Settings \u2192 Connections, choose Add, "
    "then "
    "Other assistant, and try again.";
inline constexpr std::string_view tooManyRegistrations =
    "Too many registrations in a short time. Try again in a few minutes.";
// Also the answer when the registration has no body at all.
inline constexpr std::string_view registrationNotJSON = "A registration request is a JSON object.";
// Covers a missing member, a value that is not an array, an empty array and an array with an
// element that is not a string.
inline constexpr std::string_view registrationNeedsRedirectURIs =
    "A registration must carry redirect_uris: a non-empty array of strings.";
inline constexpr std::string_view responseTypeMustBeCode =
    "Quorvel serves the authorization code grant only: response_type must be \"code\".";
inline constexpr std::string_view pkceRequired = "Quorvel requires PKCE: send code_challenge.";
inline constexpr std::string_view pkceMethodMustBeS256 =
    "Quorvel accepts code_challenge_method \"S256\" only.";
inline constexpr std::string_view denied = "The person at this computer denied the request.";
/// The denial of a run without a window, where nobody could be asked.
inline constexpr std::string_view nobodyToAsk =
    "Nobody could be asked: Quorvel runs without a window here, so in approval mode it admits no new "
    "assistant. Use token mode, or the windowed Quorvel, to connect one.";
inline constexpr std::string_view grantTypeMustBeCode = "grant_type must be \"authorization_code\".";
// One text for a missing, unknown, spent or expired code, and for a code whose client is no longer
// registered. The two minutes repeat OAuthDoor::codeLifetime, 120 seconds, so the two must change
// together.
inline constexpr std::string_view codeNotRecognised =
    "That authorization code is not one Quorvel is holding. Codes are good for one exchange, within two "
    "minutes.";
inline constexpr std::string_view codeIsAnothersOrNot =
    "That authorization code was not issued to this client_id.";
inline constexpr std::string_view redirectURIMismatch =
    "redirect_uri must be the one the authorization request used.";
// Also sent when code_verifier is absent.
inline constexpr std::string_view verifierMismatch =
    "code_verifier does not match the code_challenge from the authorization request.";
inline constexpr std::string_view couldNotStore = "Quorvel could not save this connection, so it did not "
                                                  "issue a credential. Settings \u2192 Connections says "
                                                  "why.";

} // namespace OAuthCopy
} // namespace quorvel
