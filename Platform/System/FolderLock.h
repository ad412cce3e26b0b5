#pragma once

#include <filesystem>

namespace quorvel::platform {

/// An exclusive advisory lock (flock) on a folder for the object's lifetime, shared by every process that
/// takes it on the same folder. Throws `FileIOError` ("cannot open", "cannot lock").
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

} // namespace quorvel::platform
