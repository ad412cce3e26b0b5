#pragma once

#include "QuorvelCore/Bridge/MessageIDScan.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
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
/// application refuses its line: an error with a null id answers the oldest line sent on the connection
/// that the application refuses. Those are the lines it refuses whatever the session (`refused`), and the
/// batches it refuses because the session has negotiated no protocol version with batches before it read
/// them: which ones, the `initialize` calls sent before them and their answers tell. Not thread-safe: the
/// bridge guards it with its lock.
class PendingCalls {
public:
    using Found = MessageIDScan::Found;

    /// Takes the calls, cancellations and lines among `found` (answers are skipped here and below), sent
    /// or held. A cancellation forgets one call with its id, a sent one first; one in a batch, once the
    /// application has taken its batch.
    void add(const std::vector<Found>& found, bool sent);
    /// The calls and lines among `found`, held so far, were written to the connection, after those before.
    void markSent(const std::vector<Found>& found);
    /// The calls and lines among `found`, the last sent, were refused and are held again.
    void markHeld(const std::vector<Found>& found);
    /// The calls among `found`, held, will never reach the application whole: removes them and gives their
    /// ids as JSON, in order.
    std::vector<std::string> dropHeld(const std::vector<Found>& found);
    /// An answer with `key` arrived, an error or not: one sent call with that id is done. False when no
    /// sent call had it.
    bool answer(const std::string& key, bool error = false);
    /// An error with a null id arrived: forgets the line it answers and the calls of that line. False when
    /// it answers none of the lines sent: then it is the application's word about the connection.
    bool unattributed();
    /// The connection ended: removes every sent call and gives the id of each as JSON, in the order they
    /// came. What was known of the connection's session goes with it.
    std::vector<std::string> abandonSent();
    /// The connection ended having read nothing of what was sent on it: every sent call is held again, to
    /// be sent anew, and what was known of the connection's session goes with it.
    void requeueSent();

    /// The calls held and sent.
    std::size_t size() const { return size_; }
    /// The calls sent on the connection and not answered.
    std::size_t sentCount() const { return sent_; }
    /// The bytes of their ids.
    std::size_t idBytes() const { return idBytes_; }

private:
    struct Entry {
        std::uint64_t order = 0; // when the first of them came
        std::uint32_t sent = 0;
        std::uint32_t held = 0;
    };
    /// A line sent on the connection that the application answers, or may answer, with one error under a
    /// null id; numbered in the order sent. A batch it takes leaves this list.
    struct Refusable {
        std::uint64_t number = 0;
        bool decided = false; // refused for sure; else a batch whose session is not known yet
        /// Lines without calls refused in a row, counted as one.
        std::size_t lines = 1;
        std::vector<std::string> calls;         // of a batch
        std::vector<std::string> cancellations; // of a batch, which pass when it is taken
    };
    /// An `initialize` call sent and not yet answered, numbered as the lines.
    struct Initialize {
        std::uint64_t number = 0;
        std::string key;
        bool batches = false; // what its success negotiates
    };
    /// What a batch line numbered `number` comes to.
    enum class Fate : std::uint8_t { taken, refused, unknown };

    void forget(const std::string& key);
    void forgetSent(const std::string& key);
    void sent(const std::vector<Found>& found);
    Fate fate(std::uint64_t number) const;
    void decide();
    void forgetConnection();
    void drop(std::unordered_map<std::string, Entry>::iterator place, std::uint32_t Entry::*count);

    std::unordered_map<std::string, Entry> entries_;
    std::uint64_t nextOrder_ = 0;
    std::size_t size_ = 0;
    std::size_t sent_ = 0;
    std::size_t idBytes_ = 0;
    // Of the current connection.
    std::deque<Refusable> refusable_;
    std::deque<Initialize> initializing_;
    std::uint64_t lines_ = 0; // lines with a number sent
    /// The line number of the `initialize` that succeeded, and whether it negotiated batches.
    std::optional<std::pair<std::uint64_t, bool>> negotiated_;
};

} // namespace quorvel
