#pragma once

#include "Platform/System/FileStamp.h"

#include <chrono>
#include <functional>
#include <optional>

namespace quorvel::platform {

/// A version of a file that does not decode, watched until it settles: its writer may be half way through it
/// (an editor that truncates, then writes). Nothing waits here: the version is judged only when a look at
/// least `pause` after the first one finds the same version (same inode, size, times and text), so a file
/// that keeps changing is never judged. A version last modified at least `pause` before the first look that
/// finds it is judged by that look: nobody was writing it.
class SettlingVersion {
public:
    /// The time that orders the looks.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    /// The time a file's modification time is compared with.
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    /// When a look happens, on both clocks.
    struct Moment {
        std::chrono::steady_clock::time_point steady;
        std::chrono::system_clock::time_point wall;
    };

    /// `clock` empty: the steady clock; `wallClock` empty: the system clock, read by `currentInstant`.
    explicit SettlingVersion(std::chrono::milliseconds pause, Clock clock = {}, WallClock wallClock = {});

    /// A look at `version`, which does not decode: true when it is the version watched and it has stayed the
    /// same for the pause, or a new version not modified for the pause (until `forget`, later looks at it say
    /// so too); false while it may still be written, a new version being watched from now.
    bool settled(const StampedText& version);
    /// The same, looked at `now` (taken before, so that no lock is held meanwhile).
    bool settled(const StampedText& version, Moment now);
    /// Whether `stamp` is the version watched and its pause has not passed yet: a look would say nothing new.
    bool resting(const FileStamp& stamp) const;
    /// Whether a version is watched.
    bool watching() const { return watched_.has_value(); }
    void forget() { watched_.reset(); }
    /// The watch's clocks.
    Moment now() const { return {clock_(), wallClock_()}; }

private:
    struct Watched {
        StampedText version;
        std::chrono::steady_clock::time_point since;
    };
    std::chrono::milliseconds pause_;
    Clock clock_;
    WallClock wallClock_;
    std::optional<Watched> watched_;
};

} // namespace quorvel::platform
