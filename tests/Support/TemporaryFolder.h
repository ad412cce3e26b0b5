#pragma once

#include <string>
#include <string_view>

namespace quorvel::testing {

/// A private folder (mode 0700) under /tmp, removed with its contents at destruction. Kept short so that
/// socket paths inside it fit a Unix-domain address.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }
    /// `path()` + "/" + `name`.
    std::string file(std::string_view name) const;
    /// Writes `contents` to `name` with `mode`; returns the file's path.
    std::string write(std::string_view name, std::string_view contents, unsigned mode = 0600) const;
    /// Waits (inotify, no polling by time) until the entry `name` exists; false after `limitSeconds`.
    bool waitForEntry(std::string_view name, int limitSeconds = 20) const;

private:
    std::string path_;
};

} // namespace quorvel::testing
