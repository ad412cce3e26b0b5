#pragma once

#include "Platform/System/FileStamp.h"

#include <chrono>
#include <functional>
#include <optional>

namespace quorvel::platform {

/// A version of a file that does not decode, watched until it settles: its writer may be half way through it
/// (an editor that truncates, then writes). Nothing waits here: the version is judged only when a look at
/// least `pause` after the first one finds the same version (same inode, size, times and text), so a file
/// that keeps changing is never judged.
class SettlingVersion {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    /// `clock` empty: the steady clock.
    explicit SettlingVersion(std::chrono::milliseconds pause, Clock clock = {});

    /// A look at `version`, which does not decode: true when it is the version watched and it has stayed the
    /// same for the pause (until `forget`, later looks at it say so too); false while it may still be
    /// written, a new version being watched from now.
    bool settled(const StampedText& version);
    /// The same, looked at `now` on the watch's clock (taken before, so that no lock is held meanwhile).
    bool settled(const StampedText& version, std::chrono::steady_clock::time_point now);
    /// Whether `stamp` is the version watched and its pause has not passed yet: a look would say nothing new.
    bool resting(const FileStamp& stamp) const;
    /// Whether a version is watched.
    bool watching() const { return watched_.has_value(); }
    void forget() { watched_.reset(); }
    /// The watch's clock.
    std::chrono::steady_clock::time_point now() const { return clock_(); }

private:
    struct Watched {
        StampedText version;
        std::chrono::steady_clock::time_point since;
    };
    std::chrono::milliseconds pause_;
    Clock clock_;
    std::optional<Watched> watched_;
};

} // namespace quorvel::platform
