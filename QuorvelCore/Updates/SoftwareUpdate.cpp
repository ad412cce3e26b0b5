#include "QuorvelCore/Updates/SoftwareUpdate.h"

#include "QuorvelCore/Network/NetworkPledge.h"
#include "QuorvelCore/Support/Base64.h"

// The only file that sees the build's update key.
#ifndef QUORVEL_UPDATE_PUBLIC_KEY
#define QUORVEL_UPDATE_PUBLIC_KEY "REPLACE-WITH-BASE64-ED25519-PUBKEY"
#endif

namespace quorvel::SoftwareUpdate {

std::string signatureURL(std::string_view feed) {
    return std::string(feed) + ".sig";
}

std::string_view publicKey() {
    return QUORVEL_UPDATE_PUBLIC_KEY;
}

UpdateConfiguration configuration(std::optional<std::string_view> key, std::string_view feed) {
    if (!key || key->empty() || *key == publicKeyPlaceholder) {
        return UpdateConfiguration::notConfigured(std::string(checkUnavailable));
    }
    const auto bytes = Base64::decoded(*key);
    if (!bytes || bytes->size() != 32) {
        return UpdateConfiguration::notConfigured(std::string(checkUnavailable));
    }
    try {
        NetworkPledge::checkUpdateFeed(feed);
    } catch (const PledgeViolation& violation) {
        return UpdateConfiguration::notConfigured(
            std::string("this build's update feed is not an address the privacy pledge allows: ") +
            violation.what());
    }
    return UpdateConfiguration::ready();
}

UpdateConfiguration buildConfiguration() {
    return configuration(publicKey(), feedURL);
}

std::string availableTitle(std::string_view version) {
    return "Quorvel " + std::string(version) + " is available";
}

std::string availableBody(std::string_view current) {
    return "You have " + std::string(current) + ". Get the new version from its download page.";
}

std::string upToDateBody(std::string_view current) {
    return "You have " + std::string(current) + ".";
}

} // namespace quorvel::SoftwareUpdate
