#pragma once

#include "QuorvelCore/Bridge/MessageIDScan.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvel {

/// The calls the bridge took from the assistant and has not yet seen answered, by id. A call is held (read
/// while no connection could take it; it goes to the next one) or sent (written to the connection). When a
/// connection ends, the calls sent on it will get no answer from it: `abandonSent` gives them up. Ids may
/// repeat; each call counts. Not thread-safe: the bridge guards it with its lock.
class PendingCalls {
public:
    /// Adds the calls among `found` (answers are skipped here and below), sent or held.
    void add(const std::vector<MessageIDScan::Found>& found, bool sent);
    /// The calls among `found`, held so far, were written to a connection.
    void markSent(const std::vector<MessageIDScan::Found>& found);
    /// The calls among `found`, sent so far, were refused by the connection and are held again.
    void markHeld(const std::vector<MessageIDScan::Found>& found);
    /// An answer with `key` arrived: one sent call with that id is done. False when no sent call had it.
    bool answer(const std::string& key);
    /// Removes every sent call and gives the ids of each as the call wrote them, in the order they came.
    std::vector<std::string> abandonSent();

    /// The calls held and sent.
    std::size_t size() const { return size_; }

private:
    struct Entry {
        std::string text;        // the id as the first call with it wrote it
        std::uint64_t order = 0; // when the first of them came
        std::uint32_t sent = 0;
        std::uint32_t held = 0;
    };

    std::unordered_map<std::string, Entry> entries_;
    std::uint64_t nextOrder_ = 0;
    std::size_t size_ = 0;
};

} // namespace quorvel
