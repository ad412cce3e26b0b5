#pragma once

#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace quorvel::testing {

/// The permission bits of `file` (not following a link); fails the test when there is no such file.
inline unsigned modeOf(const std::filesystem::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) {
        ADD_FAILURE() << "no " << file;
        return 0;
    }
    return info.st_mode & 07777;
}

/// Sets the process's umask for its lifetime.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask)
        : saved_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(saved_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t saved_;
};

} // namespace quorvel::testing
