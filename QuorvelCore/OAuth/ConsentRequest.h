#pragma once

#include "QuorvelCore/Access/HTTPConnection.h"
#include "QuorvelCore/AssistantIdentity/Assistant.h"
#include "QuorvelCore/OAuth/OAuthFlow.h"

#include <optional>
#include <string>

namespace quorvel {

/// One yes-or-no question to the person at the computer, as the consent window shows it: an OAuth
/// authorization request, or a new MCP session over HTTP when the user asked to be consulted. Both kinds show
/// the window title `OAuthConsent::windowTitle`.
struct ConsentRequest {
    std::string title;
    std::string body;
    /// A secondary remark under the body.
    std::optional<std::string> note;
    /// The assistant whose icon the window shows (its installed icon, else its drawn mark); none shows the
    /// generic mark.
    std::optional<Assistant> icon;
    std::string denyTitle;
    std::string authorizeTitle;

    /// The OAuth kind, for the pending request's client: titled with its display name, always with the note
    /// that a name cannot be checked, and never with an assistant's icon, since the name is the client's own
    /// claim.
    static ConsentRequest authorization(const PendingAuthorization& pending);
    /// The session kind, for the connection opening a session: titled with its display name; the icon of the
    /// assistant it is named after only for a connection Quorvel set up itself (an endpoint-token or
    /// access-key row).
    static ConsentRequest session(const HTTPConnection& connection);

    bool operator==(const ConsentRequest&) const = default;
};

} // namespace quorvel
