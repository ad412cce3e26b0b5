/*
 * Counts the calls that still await an answer, by id, split into those sent to the application and
 * those held back, and works out which sent line an error with a null id belongs to. A call enters
 * through `add`, moves between held and sent through `markSent` and `markHeld`, and leaves when it
 * is answered, cancelled, refused or given up. Lines that may be refused, and `initialize` calls,
 * are numbered as they are sent, so that a batch can be judged by the negotiation before it.
 * Numbers and negotiation last for one connection: `abandonSent` and `requeueSent` end both.
 */
#include "QuorvelCore/Bridge/PendingCalls.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace quorvel {

namespace {

using Kind = MessageIDScan::Found::Kind;
using Negotiates = MessageIDScan::Found::Negotiates;

/// Whether `message` takes a line number when it is sent: a line the application may refuse, or an
/// `initialize`, whose answer tells how it treats the batches after it.
bool numbered(const MessageIDScan::Found& message) {
    // Must pick the same messages that `sent` numbers, because `markHeld` takes this count back
    // off `lines_`.
    return message.kind == Kind::refused || message.kind == Kind::batch ||
           (message.kind == Kind::call && message.negotiates != Negotiates::nothing);
}

} // namespace

// Ids may repeat: two held calls with the key "n7" share one entry with `held` 2, while `size_`
// grows by 2 and `idBytes_` by 4. A cancellation alone on its line takes effect here, even if it
// is held; one in a batch waits until the batch is sent and known to be taken.
void PendingCalls::add(const std::vector<Found>& found, bool sent) {
    for (const Found& message : found) {
        if (message.kind == Kind::call) {
            auto [place, added] = entries_.try_emplace(message.key);
            Entry& entry = place->second;
            if (added) {
                // Later copies of an id keep the place of the first, by which `abandonSent` sorts.
                entry.order = nextOrder_++;
            }
            ++(sent ? entry.sent : entry.held);
            sent_ += sent ? 1 : 0;
            ++size_;
            idBytes_ += message.key.size();
        } else if (message.kind == Kind::cancellation && message.batch == 0) {
            forget(message.key);
        }
    }
    if (sent) {
        // The parameter hides the method of the same name, hence `this->`.
        this->sent(found);
    }
}

void PendingCalls::markSent(const std::vector<Found>& found) {
    for (const Found& message : found) {
        if (message.kind != Kind::call) {
            continue;
        }
        // The call may have been cancelled while it was held; its line is numbered below all the
        // same.
        if (const auto place = entries_.find(message.key);
            place != entries_.end() && place->second.held > 0) {
            --place->second.held;
            ++place->second.sent;
            ++sent_;
        }
    }
    sent(found);
}

void PendingCalls::markHeld(const std::vector<Found>& found) {
    std::uint64_t count = 0;
    for (const Found& message : found) {
        count += numbered(message) ? 1 : 0;
        if (message.kind != Kind::call) {
            continue;
        }
        if (const auto place = entries_.find(message.key);
            place != entries_.end() && place->second.sent > 0) {
            --place->second.sent;
            ++place->second.held;
            --sent_;
        }
    }
    // Its lines were the last numbered: they are numbered again when they are sent again.
    lines_ -= std::min(count, lines_);
    while (!refusable_.empty() && refusable_.back().number + refusable_.back().lines - 1 > lines_) {
        Refusable& last = refusable_.back();
        if (last.number > lines_) {
            refusable_.pop_back();
        } else {
            last.lines = static_cast<std::size_t>(lines_ - last.number + 1);
        }
    }
    while (!initializing_.empty() && initializing_.back().number > lines_) {
        initializing_.pop_back();
    }
}

void PendingCalls::sent(const std::vector<Found>& found) {
    // A batch's calls and cancellations come before its line.
    std::vector<std::string> calls;
    std::vector<std::string> cancellations;
    for (const Found& message : found) {
        switch (message.kind) {
        case Kind::call:
            if (message.batch != 0) {
                calls.push_back(message.key);
            }
            if (message.negotiates != Negotiates::nothing) {
                initializing_.push_back(
                    Initialize{++lines_, message.key, message.negotiates == Negotiates::batches});
            }
            break;
        case Kind::cancellation:
            if (message.batch != 0) {
                cancellations.push_back(message.key);
            }
            break;
        case Kind::refused: {
            const std::uint64_t number = ++lines_;
            if (Refusable* last = refusable_.empty() ? nullptr : &refusable_.back();
                calls.empty() && last != nullptr && last->decided && last->calls.empty() &&
                last->number + last->lines == number) {
                ++last->lines;
            } else {
                refusable_.push_back(Refusable{number, true, 1, std::move(calls), {}});
            }
            calls.clear();
            cancellations.clear(); // a batch refused whole cancels nothing
            break;
        }
        case Kind::batch: {
            const std::uint64_t number = ++lines_;
            switch (fate(number)) {
            case Fate::taken:
                for (const std::string& key : cancellations) {
                    forget(key);
                }
                break;
            case Fate::refused:
                refusable_.push_back(Refusable{number, true, 1, std::move(calls), {}});
                break;
            case Fate::unknown:
                // The calls and cancellations stay with the record until `decide` learns how the
                // `initialize` before it ended.
                refusable_.push_back(Refusable{number, false, 1, std::move(calls), std::move(cancellations)});
                break;
            }
            calls.clear();
            cancellations.clear();
            break;
        }
        case Kind::answer:
        case Kind::unattributed:
            break;
        }
    }
}

PendingCalls::Fate PendingCalls::fate(std::uint64_t number) const {
    // The application refuses a batch unless the session negotiated a version with batches before it.
    if (negotiated_ && negotiated_->first < number) {
        return negotiated_->second ? Fate::taken : Fate::refused;
    }
    // Numbers rise along the list, so the front is the earliest `initialize` still unanswered.
    // With one at 1 and a batch at 2 the fate is unknown: success with batches makes it taken,
    // while an error empties the list and makes it refused.
    const bool negotiating = !initializing_.empty() && initializing_.front().number < number;
    return negotiating ? Fate::unknown : Fate::refused;
}

void PendingCalls::decide() {
    for (Refusable& line : refusable_) {
        if (line.decided) {
            continue;
        }
        switch (fate(line.number)) {
        case Fate::taken:
            for (const std::string& key : line.cancellations) {
                forget(key);
            }
            // Numbers start at 1, so 0 is free as a mark; erasing here would upset the loop.
            line.number = 0; // leaves the list below
            break;
        case Fate::refused:
            line.decided = true;
            line.cancellations.clear();
            break;
        case Fate::unknown:
            break;
        }
    }
    std::erase_if(refusable_, [](const Refusable& line) { return line.number == 0; });
}

std::vector<std::string> PendingCalls::dropHeld(const std::vector<Found>& found) {
    std::vector<std::string> ids;
    for (const Found& message : found) {
        if (message.kind != Kind::call) {
            continue;
        }
        const auto place = entries_.find(message.key);
        if (place == entries_.end() || place->second.held == 0) {
            continue; // cancelled meanwhile
        }
        ids.push_back(MessageIDScan::idJSON(message.key));
        drop(place, &Entry::held);
    }
    return ids;
}

// The first successful `initialize` settles the negotiation and later ones leave it alone. This
// part runs before the entry is looked up, so it counts even if the call was cancelled and the
// result is false.
bool PendingCalls::answer(const std::string& key, bool error) {
    if (const auto initialize = std::find_if(initializing_.begin(), initializing_.end(),
                                             [&](const Initialize& call) { return call.key == key; });
        initialize != initializing_.end()) {
        if (!error && !negotiated_) {
            negotiated_.emplace(initialize->number, initialize->batches);
        }
        initializing_.erase(initialize);
        decide();
    }
    const auto place = entries_.find(key);
    if (place == entries_.end() || place->second.sent == 0) {
        return false;
    }
    drop(place, &Entry::sent);
    return true;
}

// Errors with a null id are matched to refused lines in the order sent, so the front record is the
// one answered.
bool PendingCalls::unattributed() {
    if (refusable_.empty() || !refusable_.front().decided) {
        return false; // nothing sent is refused before a batch whose fate is not known: none that it answers
    }
    Refusable& first = refusable_.front();
    // A run of several lines has no calls to drop; moving its start up by one keeps its end, which
    // `sent` and `markHeld` compute from both fields.
    if (first.lines > 1) {
        --first.lines;
        ++first.number;
        return true;
    }
    for (const std::string& key : first.calls) {
        forgetSent(key);
    }
    refusable_.pop_front();
    return true;
}

// Gives up each sent copy and returns the ids as JSON, one per copy, ordered by when their entries
// were made, as the map itself has no useful order. Held calls stay.
std::vector<std::string> PendingCalls::abandonSent() {
    std::vector<std::pair<std::uint64_t, std::string>> given;
    for (auto place = entries_.begin(); place != entries_.end();) {
        Entry& entry = place->second;
        // Totals are adjusted by hand, because `drop` could erase the entry while the loop still
        // uses it.
        for (; entry.sent > 0; --entry.sent) {
            given.emplace_back(entry.order, place->first);
            --size_;
            idBytes_ -= place->first.size();
        }
        place = entry.held == 0 ? entries_.erase(place) : std::next(place);
    }
    sent_ = 0;
    forgetConnection();
    std::stable_sort(given.begin(), given.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    std::vector<std::string> ids;
    ids.reserve(given.size());
    for (const auto& [order, key] : given) {
        ids.push_back(MessageIDScan::idJSON(key));
    }
    return ids;
}

// The calls go on waiting, so `size_` and `idBytes_` stay as they are.
void PendingCalls::requeueSent() {
    for (auto& [key, entry] : entries_) {
        entry.held += entry.sent;
        entry.sent = 0;
    }
    sent_ = 0;
    forgetConnection();
}

void PendingCalls::forgetConnection() {
    refusable_.clear();
    initializing_.clear();
    lines_ = 0;
    negotiated_.reset();
}

void PendingCalls::forget(const std::string& key) {
    const auto place = entries_.find(key);
    if (place != entries_.end()) {
        // When copies of the id are both sent and held, a sent one goes first.
        drop(place, place->second.sent > 0 ? &Entry::sent : &Entry::held);
    }
}

void PendingCalls::forgetSent(const std::string& key) {
    if (const auto place = entries_.find(key); place != entries_.end() && place->second.sent > 0) {
        drop(place, &Entry::sent);
    }
}

// `count` chooses which counter to lower, and it must be above zero or it would wrap. The entry
// goes with its last copy, so `place` may be invalid afterwards.
void PendingCalls::drop(std::unordered_map<std::string, Entry>::iterator place, std::uint32_t Entry::*count) {
    --(place->second.*count);
    sent_ -= count == &Entry::sent ? 1 : 0;
    --size_;
    idBytes_ -= place->first.size();
    if (place->second.sent == 0 && place->second.held == 0) {
        entries_.erase(place);
    }
}

} // namespace quorvel
