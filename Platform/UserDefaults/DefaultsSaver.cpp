/*
 * Gathers changes by key and passes them in batches to a save function on one background thread.
 * Callers only update the shared state under one lock and notify; the loop copies what waits,
 * saves it with the lock released, then locks again to record the outcome. Changes and flushes are
 * numbered, so that what arrives during a save is left for a later round.
 */
#include "Platform/UserDefaults/DefaultsSaver.h"

#include "QuorvelCore/Support/ThreadName.h"

#include <utility>

namespace quorvel::platform {

DefaultsSaver::DefaultsSaver(Save save)
    : save_(std::move(save)) {
    thread_ = std::thread([this] { run(); });
}

DefaultsSaver::~DefaultsSaver() {
    stop();
}

void DefaultsSaver::change(std::string_view key, std::optional<nlohmann::json> value) {
    bool wake = false;
    {
        std::lock_guard guard(lock_);
        pending_.insert_or_assign(std::string(key), Change{std::move(value), ++changesMade_});
        wake = !fileUnreadable_;
    }
    if (wake) {
        wake_.notify_one();
    }
}

std::optional<std::optional<nlohmann::json>> DefaultsSaver::waiting(std::string_view key) const {
    std::lock_guard guard(lock_);
    const auto found = pending_.find(key);
    if (found == pending_.end()) {
        return std::nullopt;
    }
    return found->second.value;
}

void DefaultsSaver::retry() {
    {
        std::lock_guard guard(lock_);
        if (pending_.empty() || retryAsked_) {
            return;
        }
        retryAsked_ = true;
    }
    wake_.notify_one();
}

void DefaultsSaver::flush() {
    std::unique_lock guard(lock_);
    // If this is ticket 3, a save already running has noted at most 2 and cannot end the wait; a
    // later one does. `ended_` lets a flush return once the thread is gone.
    const std::uint64_t ticket = ++flushesAsked_;
    wake_.notify_one();
    flushed_.wait(guard, [&] { return flushesDone_ >= ticket || ended_; });
}

void DefaultsSaver::stop() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void DefaultsSaver::run() {
    setCurrentThreadName("quorvel.defs");
    std::unique_lock guard(lock_);
    while (true) {
        // A flush or the end takes what waits whatever it is; otherwise new changes, unless the file was
        // unreadable, or a retry.
        wake_.wait(guard, [this] {
            return stopping_ || flushesAsked_ > flushesDone_ ||
                   (!pending_.empty() && (retryAsked_ || (changesMade_ > changesTried_ && !fileUnreadable_)));
        });
        const bool ending = stopping_;
        const bool final = ending || flushesAsked_ > flushesDone_;
        const std::uint64_t flushes = flushesAsked_;
        retryAsked_ = false;
        // Marked as tried before the outcome is known: if a save up to change 5 fails, the thread
        // sleeps until change 6 rather than trying again at once.
        changesTried_ = changesMade_;
        const std::uint64_t upTo = changesMade_;
        DefaultsChanges changes;
        for (const auto& [key, change] : pending_) {
            changes.emplace(key, change.value);
        }
        // Besides keeping `change` from waiting on the disk, this avoids a deadlock: a read in
        // `FileUserDefaults` calls `waiting` while holding the lock that the save needs.
        guard.unlock();
        const Outcome outcome = changes.empty() ? Outcome::written : save_(changes, final);
        guard.lock();
        fileUnreadable_ = outcome == Outcome::fileUnreadable;
        if (outcome == Outcome::written) {
            // A later change of a key it took still waits.
            std::erase_if(pending_, [&](const auto& entry) { return entry.second.number <= upTo; });
        }
        if (final) {
            flushesDone_ = flushes;
            flushed_.notify_all();
        }
        if (ending) {
            ended_ = true;
            flushed_.notify_all();
            return;
        }
    }
}

} // namespace quorvel::platform
