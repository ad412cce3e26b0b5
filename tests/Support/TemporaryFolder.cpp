#include "TemporaryFolder.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quorvel::testing {

TemporaryFolder::TemporaryFolder() {
    std::string pattern = "/tmp/qp-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    }
    path_ = buffer.data();
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TemporaryFolder::file(std::string_view name) const {
    return path_ + "/" + std::string(name);
}

std::string TemporaryFolder::write(std::string_view name, std::string_view contents, unsigned mode) const {
    const std::string path = file(name);
    {
        std::ofstream stream(path, std::ios::binary | std::ios::trunc);
        stream << contents;
        if (!stream) {
            throw std::runtime_error("cannot write " + path);
        }
    }
    ::chmod(path.c_str(), mode);
    return path;
}

bool TemporaryFolder::waitForEntry(std::string_view name, int limitSeconds) const {
    const std::string path = file(name);
    const int watcher = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watcher < 0) {
        throw std::runtime_error(std::string("inotify_init1: ") + std::strerror(errno));
    }
    ::inotify_add_watch(watcher, path_.c_str(), IN_CREATE | IN_MOVED_TO);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    bool found = false;
    for (;;) {
        if (std::filesystem::exists(path)) {
            found = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd event{watcher, POLLIN, 0};
        ::poll(&event, 1, static_cast<int>(left.count()));
        char drain[4096];
        while (::read(watcher, drain, sizeof drain) > 0) {
        }
    }
    ::close(watcher);
    return found;
}

} // namespace quorvel::testing
