#pragma once

#include "QuorvelCore/Grants/GrantStore.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// The apps listed in a JSON file: an array of app identifiers, e.g. ["calendar", "maps"]. The file is read
/// at every call, so a change takes effect at the next one.
///
/// A text that does not decode may be half written (an editor that truncates, then writes): it is read again
/// after a short pause and judged only when it did not change meanwhile. A file that keeps changing leaves
/// the list last read in force. The file is never moved or changed.
class FileGrantStore final : public GrantStore {
public:
    /// Waits before a text that did not decode is read again.
    using Pause = std::function<void()>;
    /// How long the standard pause waits.
    static constexpr std::chrono::milliseconds retryPause{100};

    /// `pause` empty: sleep for `retryPause`.
    explicit FileGrantStore(std::filesystem::path file, Pause pause = {});

    const std::filesystem::path& file() const { return file_; }

    /// Throws `GrantsFileError` when the file cannot be read or decoded, or names an unknown app (whatever
    /// app was asked about).
    bool isEnabled(ManagedApp app) const override;

private:
    std::vector<std::string> entries() const;

    std::filesystem::path file_;
    Pause pause_;
    mutable std::mutex lock_;
    /// The entries of the last text that decoded.
    mutable std::optional<std::vector<std::string>> lastGood_;
};

} // namespace quorvel
