/*
 * Re-reads a file until the caller's condition accepts its text, sleeping on events from its
 * folder between looks.
 */
#include "FileWatch.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/inotify.h>
#include <unistd.h>

namespace quorvel::headless::FileWatch {

std::string read(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

bool waitForContents(const std::string& path, const std::function<bool(const std::string&)>& ready,
                     std::chrono::seconds limit) {
    // Non-blocking, so the drain loop ends when no event is queued instead of hanging.
    const int watcher = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watcher < 0) {
        throw std::runtime_error(std::string("inotify_init1: ") + std::strerror(errno));
    }
    // The folder is watched because the file may not exist yet or may be replaced by a rename. The
    // watch must stand before the first look, or a change in between would be missed.
    const std::string parent = std::filesystem::path(path).parent_path().string();
    ::inotify_add_watch(watcher, parent.c_str(),
                        IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MODIFY);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool done = false;
    for (;;) {
        // Drain first, then look: a change after the look wakes the next poll.
        char drain[4096];
        while (::read(watcher, drain, sizeof drain) > 0) {
        }
        if (ready(read(path))) {
            done = true;
            break;
        }
        // Tested after the look, so the file is read once more when the last wait runs out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd event{watcher, POLLIN, 0};
        ::poll(&event, 1, static_cast<int>(left.count()));
    }
    ::close(watcher);
    return done;
}

} // namespace quorvel::headless::FileWatch
