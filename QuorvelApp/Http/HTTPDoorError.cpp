/*
 * Puts into words, for the person at the machine, why the local address could not be opened, and
 * pairs each sentence with the case that callers can branch on.
 */
#include "QuorvelApp/Http/HTTPDoorError.h"

#include "QuorvelCore/Connections/HTTPDoor.h"

namespace quorvel {

HTTPDoorError HTTPDoorError::portUnavailable(std::int64_t port) {
    // The same text serves the sentence and the command, so for port 8080 the person can paste ss
    // -ltnp 'sport = :8080' as it stands.
    const std::string number = std::to_string(port);
    return HTTPDoorError(Case::portUnavailable, "another program uses port " + number +
                                                    ", so Quorvel could not open its local address " +
                                                    HTTPDoor::url(port) +
                                                    ". Quit that program (ss -ltnp 'sport = :" + number +
                                                    "' names it), or switch the local address off.");
}

HTTPDoorError HTTPDoorError::bindFailed(const std::string& address, std::int64_t port,
                                        const std::string& underlying) {
    return HTTPDoorError(Case::bindFailed, "Quorvel could not open its local address on " + address + ":" +
                                               std::to_string(port) + ": " + underlying);
}

} // namespace quorvel
