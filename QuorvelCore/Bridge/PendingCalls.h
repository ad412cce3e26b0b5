#pragma once

#include "QuorvelCore/Bridge/MessageIDScan.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvel {

/// The calls the bridge took from the assistant and has not yet seen answered, by id. A call is held (read
/// while no connection could take it; it goes to the next one) or sent (written to the connection). When a
/// connection ends, the calls sent on it will get no answer from it: `abandonSent` gives them up. Ids may
/// repeat; each call counts.
///
/// A call is forgotten, never to be answered by the bridge, when its cancellation passes, and when the
/// application shows it could not read it: an error with a null id answers the oldest line sent that the
/// application cannot read, or else the oldest batch sent none of whose calls was answered, which the
/// application refused whole. Not thread-safe: the bridge guards it with its lock.
class PendingCalls {
public:
    using Found = MessageIDScan::Found;

    /// Takes the calls, cancellations and unreadable lines among `found` (answers are skipped here and
    /// below), sent or held. A cancellation forgets one call with its id, a sent one first.
    void add(const std::vector<Found>& found, bool sent);
    /// The calls and unreadable lines among `found`, held so far, were written to a connection.
    void markSent(const std::vector<Found>& found);
    /// The calls and unreadable lines among `found`, sent so far, were refused and are held again.
    void markHeld(const std::vector<Found>& found);
    /// The calls among `found`, held, will never reach the application whole: removes them and gives their
    /// ids as JSON, in order.
    std::vector<std::string> dropHeld(const std::vector<Found>& found);
    /// An answer with `key` arrived: one sent call with that id is done. False when no sent call had it.
    bool answer(const std::string& key);
    /// An error with a null id arrived: forgets what it answers, if anything.
    void unattributed();
    /// Removes every sent call and gives the id of each as JSON, in the order they came.
    std::vector<std::string> abandonSent();

    /// The calls held and sent.
    std::size_t size() const { return size_; }

private:
    struct Entry {
        std::uint64_t order = 0; // when the first of them came
        std::uint32_t sent = 0;
        std::uint32_t held = 0;
    };
    /// The ids of the calls of one batch line.
    struct Batch {
        std::uint64_t number = 0;
        std::vector<std::string> keys;
    };

    void forget(const std::string& key);
    bool sentAndUnanswered(const Batch& batch) const;
    bool stale(const Batch& batch) const;
    void pruneBatches();

    std::unordered_map<std::string, Entry> entries_;
    std::deque<Batch> batches_;
    std::uint64_t nextOrder_ = 0;
    std::size_t size_ = 0;
    std::size_t unreadableSent_ = 0;
    std::size_t unreadableHeld_ = 0;
};

} // namespace quorvel
