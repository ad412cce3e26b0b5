#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace quorvel::platform {

/// Changes of user defaults by key: the new value, or nothing when the key was removed.
using DefaultsChanges = std::map<std::string, std::optional<nlohmann::json>, std::less<>>;

/// The saver of one `FileUserDefaults`: a change is kept in memory at once and never waits; a thread of the
/// saver's own ("quorvel.defs") hands the changes waiting, all together, to the save it was made with. A
/// change waits in memory until a save writes it: after a save that failed, the next change tries again;
/// after one that found the file unreadable, only `retry` (the file may take them now), `flush` or the end
/// do, so that changes made meanwhile cost no save.
class DefaultsSaver {
public:
    enum class Outcome {
        /// The changes are in the file (or held nothing new): they no longer wait.
        written,
        /// Not written, the file being unreadable: they wait in memory for a retry.
        fileUnreadable,
        /// Not written: they wait in memory for the next change.
        failed,
    };
    /// Writes `changes`; `final` when a flush or the end asks, which wait for nothing else.
    using Save = std::function<Outcome(const DefaultsChanges& changes, bool final)>;

    /// Starts the thread.
    explicit DefaultsSaver(Save save);
    /// `stop`.
    ~DefaultsSaver();
    DefaultsSaver(const DefaultsSaver&) = delete;
    DefaultsSaver& operator=(const DefaultsSaver&) = delete;

    /// Keeps `value` (nothing: a removal) under `key` and wakes the thread.
    void change(std::string_view key, std::optional<nlohmann::json> value);
    /// The change waiting for `key`: nothing when there is none, an empty value when it is a removal.
    std::optional<std::optional<nlohmann::json>> waiting(std::string_view key) const;
    /// Asks for another save of the changes waiting, when any wait: the file may take them now.
    void retry();
    /// Waits until a final save of the changes made before the call has ended, however it ended.
    void flush();
    /// A final save of the changes waiting, then joins the thread; later calls do nothing.
    void stop();

private:
    void run();

    struct Change {
        std::optional<nlohmann::json> value;
        /// The change's number, so that a save erases only the changes it took.
        std::uint64_t number = 0;
    };

    const Save save_;
    mutable std::mutex lock_;
    /// The latest change of each key not written yet.
    std::map<std::string, Change, std::less<>> pending_;
    /// The number of the last change made, and of the last one when the last save began.
    std::uint64_t changesMade_ = 0;
    std::uint64_t changesTried_ = 0;
    bool retryAsked_ = false;
    /// Whether the last save found the file unreadable.
    bool fileUnreadable_ = false;
    /// Flushes asked for and the number of the last one a final save ended.
    std::uint64_t flushesAsked_ = 0;
    std::uint64_t flushesDone_ = 0;
    bool stopping_ = false;
    bool ended_ = false;
    /// Wakes the thread: a change, a retry, a flush or the end.
    std::condition_variable wake_;
    /// Tells flushes that a final save ended.
    std::condition_variable flushed_;
    std::thread thread_;
};

} // namespace quorvel::platform
