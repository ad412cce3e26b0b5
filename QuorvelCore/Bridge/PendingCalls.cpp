#include "QuorvelCore/Bridge/PendingCalls.h"

#include <algorithm>
#include <utility>

namespace quorvel {

namespace {

using Kind = MessageIDScan::Found::Kind;

} // namespace

void PendingCalls::add(const std::vector<Found>& found, bool sent) {
    for (const Found& message : found) {
        switch (message.kind) {
        case Kind::call: {
            auto [place, added] = entries_.try_emplace(message.key);
            Entry& entry = place->second;
            if (added) {
                entry.order = nextOrder_++;
            }
            ++(sent ? entry.sent : entry.held);
            ++size_;
            if (message.batch != 0) {
                if (batches_.empty() || batches_.back().number != message.batch) {
                    batches_.push_back(Batch{message.batch, {}});
                }
                batches_.back().keys.push_back(message.key);
            }
            break;
        }
        case Kind::cancellation:
            forget(message.key);
            break;
        case Kind::unreadable:
            ++(sent ? unreadableSent_ : unreadableHeld_);
            break;
        case Kind::answer:
        case Kind::unattributed:
            break;
        }
    }
}

void PendingCalls::markSent(const std::vector<Found>& found) {
    for (const Found& message : found) {
        if (message.kind == Kind::unreadable && unreadableHeld_ > 0) {
            --unreadableHeld_;
            ++unreadableSent_;
        } else if (message.kind == Kind::call) {
            if (const auto place = entries_.find(message.key);
                place != entries_.end() && place->second.held > 0) {
                --place->second.held;
                ++place->second.sent;
            }
        }
    }
}

void PendingCalls::markHeld(const std::vector<Found>& found) {
    for (const Found& message : found) {
        if (message.kind == Kind::unreadable && unreadableSent_ > 0) {
            --unreadableSent_;
            ++unreadableHeld_;
        } else if (message.kind == Kind::call) {
            if (const auto place = entries_.find(message.key);
                place != entries_.end() && place->second.sent > 0) {
                --place->second.sent;
                ++place->second.held;
            }
        }
    }
}

std::vector<std::string> PendingCalls::dropHeld(const std::vector<Found>& found) {
    std::vector<std::string> ids;
    for (const Found& message : found) {
        if (message.kind == Kind::unreadable && unreadableHeld_ > 0) {
            --unreadableHeld_;
        } else if (message.kind == Kind::call) {
            const auto place = entries_.find(message.key);
            if (place == entries_.end() || place->second.held == 0) {
                continue; // cancelled meanwhile
            }
            --place->second.held;
            --size_;
            ids.push_back(MessageIDScan::idJSON(message.key));
            if (place->second.sent == 0 && place->second.held == 0) {
                entries_.erase(place);
            }
        }
    }
    pruneBatches();
    return ids;
}

bool PendingCalls::answer(const std::string& key) {
    const auto place = entries_.find(key);
    if (place == entries_.end() || place->second.sent == 0) {
        return false;
    }
    --place->second.sent;
    --size_;
    if (place->second.sent == 0 && place->second.held == 0) {
        entries_.erase(place);
    }
    if (batches_.size() > 2 * size_ + 16) {
        pruneBatches();
    }
    return true;
}

void PendingCalls::unattributed() {
    if (unreadableSent_ > 0) {
        --unreadableSent_;
        return;
    }
    const auto refused = std::find_if(batches_.begin(), batches_.end(),
                                      [this](const Batch& batch) { return sentAndUnanswered(batch); });
    if (refused == batches_.end()) {
        return;
    }
    for (const std::string& key : refused->keys) {
        const auto place = entries_.find(key);
        --place->second.sent;
        --size_;
        if (place->second.sent == 0 && place->second.held == 0) {
            entries_.erase(place);
        }
    }
    batches_.erase(refused);
}

std::vector<std::string> PendingCalls::abandonSent() {
    std::vector<std::pair<std::uint64_t, std::string>> given;
    for (auto place = entries_.begin(); place != entries_.end();) {
        Entry& entry = place->second;
        for (; entry.sent > 0; --entry.sent) {
            given.emplace_back(entry.order, place->first);
            --size_;
        }
        place = entry.held == 0 ? entries_.erase(place) : std::next(place);
    }
    unreadableSent_ = 0;
    pruneBatches();
    std::stable_sort(given.begin(), given.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    std::vector<std::string> ids;
    ids.reserve(given.size());
    for (const auto& [order, key] : given) {
        ids.push_back(MessageIDScan::idJSON(key));
    }
    return ids;
}

void PendingCalls::forget(const std::string& key) {
    const auto place = entries_.find(key);
    if (place == entries_.end()) {
        return;
    }
    Entry& entry = place->second;
    --(entry.sent > 0 ? entry.sent : entry.held);
    --size_;
    if (entry.sent == 0 && entry.held == 0) {
        entries_.erase(place);
    }
}

bool PendingCalls::sentAndUnanswered(const Batch& batch) const {
    std::unordered_map<std::string_view, std::uint32_t> needed;
    for (const std::string& key : batch.keys) {
        ++needed[key];
    }
    return std::all_of(needed.begin(), needed.end(), [this](const auto& need) {
        const auto place = entries_.find(std::string(need.first));
        return place != entries_.end() && place->second.sent >= need.second;
    });
}

bool PendingCalls::stale(const Batch& batch) const {
    return std::none_of(batch.keys.begin(), batch.keys.end(),
                        [this](const std::string& key) { return entries_.contains(key); });
}

void PendingCalls::pruneBatches() {
    std::erase_if(batches_, [this](const Batch& batch) { return stale(batch); });
}

} // namespace quorvel
