#include "Platform/System/SettlingVersion.h"

#include <utility>

namespace quorvel::platform {

SettlingVersion::SettlingVersion(std::chrono::milliseconds pause, Clock clock)
    : pause_(pause)
    , clock_(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }) {}

bool SettlingVersion::settled(const StampedText& version) {
    return settled(version, clock_());
}

bool SettlingVersion::settled(const StampedText& version, std::chrono::steady_clock::time_point now) {
    if (watched_ && watched_->version.stamp == version.stamp && watched_->version.text == version.text) {
        return now - watched_->since >= pause_;
    }
    watched_ = Watched{version, now};
    return false;
}

bool SettlingVersion::resting(const FileStamp& stamp) const {
    return watched_ && watched_->version.stamp == stamp && clock_() - watched_->since < pause_;
}

} // namespace quorvel::platform
