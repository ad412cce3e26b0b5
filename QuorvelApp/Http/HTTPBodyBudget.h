#pragma once

#include <cstddef>

namespace quorvel {

/// The bytes of request bodies every connection of the door holds, from a body's head until its answer
/// starts, against one sum for the process. A body is taken only while it fits under the sum, when no other
/// is held, or while it is at most `alwaysTaken` bytes (so the sum is passed by at most that much a
/// connection); the door refuses any other. Loop thread only.
class HTTPBodyBudget {
public:
    explicit HTTPBodyBudget(std::size_t limit, std::size_t alwaysTaken = 64 * 1024);
    HTTPBodyBudget(const HTTPBodyBudget&) = delete;
    HTTPBodyBudget& operator=(const HTTPBodyBudget&) = delete;

    std::size_t held() const { return held_; }
    /// Grows what one body holds, `holding`, to `wanted` bytes when the sum takes it; false (nothing taken)
    /// when it does not.
    bool grow(std::size_t& holding, std::size_t wanted);
    /// Lets go of all `holding`.
    void release(std::size_t& holding);

private:
    const std::size_t limit_;
    const std::size_t alwaysTaken_;
    std::size_t held_ = 0;
};

} // namespace quorvel
