#pragma once

#include <string>
#include <string_view>

namespace quorvel {

/// The General pane's fixed texts. The switch's title is `OnboardingCopy::updatesToggleTitle`.
namespace GeneralPane {

/// The key the pane's switch writes and the updater reads; true when absent.
inline constexpr std::string_view automaticUpdatesKey = "update.automatic";
/// Nothing installs itself: the updater only tells.
inline constexpr std::string_view updatesToggleSubtitle =
    "Checks for new versions in the background and tells you.";
inline constexpr std::string_view checkForUpdatesTitle = "Check for Updates\u2026";
inline constexpr std::string_view checkNote =
    "Quorvel's updater checks its signed feed once a day while Quorvel is running.";

/// What this copy of Quorvel itself reaches on the network, as its build was configured.
struct Contacts {
    /// The build carries the key of a signed update feed, so it can check for updates.
    bool updateFeed = false;
    /// The build names a usage-count service: two anonymous counts, each sent once.
    bool usageCounts = false;
};

/// The privacy note: what Quorvel does with the apps, then exactly what this copy contacts.
std::string pledgeNote(Contacts contacts);

} // namespace GeneralPane
} // namespace quorvel
