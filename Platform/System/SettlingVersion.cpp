#include "Platform/System/SettlingVersion.h"

#include "QuorvelCore/Support/Instant.h"

#include <utility>

namespace quorvel::platform {

SettlingVersion::SettlingVersion(std::chrono::milliseconds pause, Clock clock, WallClock wallClock)
    : pause_(pause)
    , clock_(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); })
    , wallClock_(wallClock ? std::move(wallClock)
                           : [] { return std::chrono::system_clock::time_point(currentInstant()); }) {}

bool SettlingVersion::settled(const StampedText& version) {
    return settled(version, now());
}

bool SettlingVersion::settled(const StampedText& version, Moment now) {
    if (watched_ && watched_->version.stamp == version.stamp && watched_->version.text == version.text) {
        return now.steady - watched_->since >= pause_;
    }
    const std::chrono::nanoseconds sinceModified =
        now.wall.time_since_epoch() - std::chrono::nanoseconds(version.stamp.modified);
    if (sinceModified >= pause_) {
        // Watched as if since the pause began, so that later looks say the same.
        watched_ = Watched{version, now.steady - pause_};
        return true;
    }
    watched_ = Watched{version, now.steady};
    return false;
}

bool SettlingVersion::resting(const FileStamp& stamp) const {
    return watched_ && watched_->version.stamp == stamp && clock_() - watched_->since < pause_;
}

} // namespace quorvel::platform
