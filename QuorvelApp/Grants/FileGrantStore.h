#pragma once

#include "QuorvelCore/Grants/GrantStore.h"

#include <filesystem>

namespace quorvel {

/// The apps listed in a JSON file: an array of app identifiers, e.g. ["calendar", "maps"]. The file is read
/// at every call, so a change takes effect at the next one.
class FileGrantStore final : public GrantStore {
public:
    explicit FileGrantStore(std::filesystem::path file)
        : file_(std::move(file)) {}

    const std::filesystem::path& file() const { return file_; }

    /// Throws `GrantsFileError` when the file cannot be read or decoded, or names an unknown app (whatever
    /// app was asked about).
    bool isEnabled(ManagedApp app) const override;

private:
    std::filesystem::path file_;
};

} // namespace quorvel
