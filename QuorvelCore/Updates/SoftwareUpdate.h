#pragma once

#include "QuorvelCore/Updates/UpdateConfiguration.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// What this build decides about update checks, and the texts the updater shows.
namespace SoftwareUpdate {

/// The build's feed: the product's web host, "/appcast.xml". Its signature is beside it at `signatureURL`.
inline constexpr std::string_view feedURL = "https://quorvel.orvantide.com/appcast.xml";
/// The detached signature of the feed at `feed`: the same address followed by ".sig".
std::string signatureURL(std::string_view feed);

/// What a build carries in the key's place until a real key is set (34 characters, not Base64).
inline constexpr std::string_view publicKeyPlaceholder = "REPLACE-WITH-BASE64-ED25519-PUBKEY";
inline constexpr bool consentDefault = true;
inline constexpr std::chrono::seconds checkInterval{86400};
/// The most of the feed (and of its signature) the updater reads.
inline constexpr std::size_t maxFeedBytes = 1024 * 1024;

/// The build's public key, as -DQUORVEL_UPDATE_PUBLIC_KEY sets it; the placeholder by default.
std::string_view publicKey();

/// Checks in order: a key absent, empty or the placeholder, or one that is not Base64 of 32 bytes, is
/// `checkUnavailable`; a feed the pledge refuses names the violation; otherwise `ready`.
UpdateConfiguration configuration(std::optional<std::string_view> publicKey, std::string_view feedURL);
/// `configuration` of this build's key and feed.
UpdateConfiguration buildConfiguration();

inline constexpr std::string_view checkUnavailable = "This copy of Quorvel cannot check for updates.";
inline constexpr std::string_view unavailableTitle = "Quorvel cannot check for updates";
inline constexpr std::string_view updaterNotStarted =
    "The updater did not start. Quit Quorvel and open it again.";
inline constexpr std::string_view availableTooltip = "Quorvel \u2014 update available";
inline constexpr std::string_view openDownloadPageTitle = "Open Download Page";
inline constexpr std::string_view laterTitle = "Later";
inline constexpr std::string_view upToDateTitle = "Quorvel is up to date";
inline constexpr std::string_view checkFailedTitle = "Quorvel could not check for updates";
inline constexpr std::string_view okTitle = "OK";
/// "Quorvel " + version + " is available".
std::string availableTitle(std::string_view version);
/// "You have " + current + ". Get the new version from its download page."
std::string availableBody(std::string_view current);
/// "You have " + current + "."
std::string upToDateBody(std::string_view current);

} // namespace SoftwareUpdate
} // namespace quorvel
