#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace quorvel::testing {

/// A Unix-domain socket served by another user, as a socket planted in a shared folder would be: this
/// process binds it, and a child that switched to `uid` listens on it (so SO_PEERCRED names `uid`), accepts
/// every connection and reports what each sent. Switching user needs root: check `possible()` first.
class ForeignListener {
public:
    static bool possible();

    ForeignListener(const std::string& path, uid_t uid);
    ~ForeignListener();
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;

    /// Waits until every accepted connection has ended (at least one was accepted); false after `limit`.
    bool waitUntilConnectionsEnd(int limitSeconds = 20);
    /// How many connections were accepted, and how many bytes they sent in all.
    int accepted() const { return accepted_; }
    std::size_t bytesReceived() const { return bytes_; }

private:
    pid_t child_ = -1;
    int report_ = -1; // the child writes 'A' per accepted connection, 'B' per byte received, 'E' per end
    int accepted_ = 0;
    int ended_ = 0;
    std::size_t bytes_ = 0;
};

} // namespace quorvel::testing
