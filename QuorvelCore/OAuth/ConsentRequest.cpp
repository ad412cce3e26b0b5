#include "QuorvelCore/OAuth/ConsentRequest.h"

#include "QuorvelCore/OAuth/OAuthConsent.h"
#include "QuorvelCore/OAuth/SessionConsent.h"

namespace quorvel {

ConsentRequest ConsentRequest::authorization(const PendingAuthorization& pending) {
    return {
        OAuthConsent::title(pending.client.displayName()),
        std::string(OAuthConsent::body),
        std::string(OAuthConsent::nameNote),
        std::nullopt,
        std::string(OAuthConsent::denyTitle),
        std::string(OAuthConsent::authorizeTitle),
    };
}

ConsentRequest ConsentRequest::session(const HTTPConnection& connection) {
    std::optional<Assistant> icon;
    // Only a name Quorvel set itself is shown with that assistant's icon.
    if (connection.credential == CredentialKind::endpointToken ||
        connection.credential == CredentialKind::accessKey) {
        icon = connection.name.assistant();
    }
    return {
        // A shared row's name is Quorvel's own, not one the assistant gave: it is not quoted as if it were.
        connection.isSentinel() ? std::string(SessionConsent::unnamedTitle)
                                : SessionConsent::title(connection.displayName()),
        std::string(SessionConsent::body),
        std::nullopt,
        icon,
        std::string(SessionConsent::denyTitle),
        std::string(SessionConsent::authorizeTitle),
    };
}

} // namespace quorvel
