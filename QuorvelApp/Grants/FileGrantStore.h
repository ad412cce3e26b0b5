#pragma once

#include "Platform/System/SettlingVersion.h"
#include "QuorvelCore/Grants/GrantStore.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// The apps listed in a JSON file: an array of app identifiers, e.g. ["calendar", "maps"]. The file is read
/// at every call, so a change takes effect at the next one. No call reads more than `sizeLimit` + 1 bytes:
/// a larger file refuses the call at once, as one that cannot be read; nesting deeper than
/// `maxFileNestingDepth` does not decode.
///
/// A text that does not decode may be half written (an editor that truncates, then writes). No call waits for
/// it: while the list last read is in force, it answers at once, and the text is judged only by a call at
/// least `retryPause` later that finds the same version (same inode, size, times and text), or at once when
/// the version was last modified at least `retryPause` before; a file that keeps changing leaves that list in
/// force. With no list read before, the call is refused at once. The file is
/// never moved or changed, and never locked: calls read it each on their own, so none waits for another.
class FileGrantStore final : public GrantStore {
public:
    /// The time that orders calls that find a text that does not decode.
    using Clock = platform::SettlingVersion::Clock;
    /// The time a text's modification time is compared with.
    using WallClock = platform::SettlingVersion::WallClock;
    /// How long a text that does not decode stays unjudged while a list read before is in force.
    static constexpr std::chrono::milliseconds retryPause{100};
    /// The largest file read, far above any real one: a larger one refuses the call.
    static constexpr std::size_t sizeLimit = std::size_t{1} << 20;

    /// `clock` empty: the steady clock; `wallClock` empty: the system clock.
    explicit FileGrantStore(std::filesystem::path file, Clock clock = {}, WallClock wallClock = {});

    const std::filesystem::path& file() const { return file_; }

    /// Throws `GrantsFileError` when the file cannot be read or decoded, or names an unknown app (whatever
    /// app was asked about).
    bool isEnabled(ManagedApp app) const override;

private:
    std::vector<std::string> entries() const;

    std::filesystem::path file_;
    /// Guards the members below, held only to look at or change them.
    mutable std::mutex lock_;
    /// The entries of the last text that decoded.
    mutable std::optional<std::vector<std::string>> lastGood_;
    /// A text that did not decode, not judged yet.
    mutable platform::SettlingVersion unsettled_;
};

} // namespace quorvel
