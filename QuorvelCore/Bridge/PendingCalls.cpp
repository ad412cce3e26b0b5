#include "QuorvelCore/Bridge/PendingCalls.h"

#include <algorithm>
#include <utility>

namespace quorvel {

namespace {

bool isCall(const MessageIDScan::Found& message) {
    return message.kind == MessageIDScan::Found::Kind::call;
}

} // namespace

void PendingCalls::add(const std::vector<MessageIDScan::Found>& found, bool sent) {
    for (const MessageIDScan::Found& message : found) {
        if (!isCall(message)) {
            continue;
        }
        auto [place, added] = entries_.try_emplace(message.key);
        Entry& entry = place->second;
        if (added) {
            entry.text = message.text;
            entry.order = nextOrder_++;
        }
        ++(sent ? entry.sent : entry.held);
        ++size_;
    }
}

void PendingCalls::markSent(const std::vector<MessageIDScan::Found>& found) {
    for (const MessageIDScan::Found& message : found) {
        if (!isCall(message)) {
            continue;
        }
        if (const auto place = entries_.find(message.key);
            place != entries_.end() && place->second.held > 0) {
            --place->second.held;
            ++place->second.sent;
        }
    }
}

void PendingCalls::markHeld(const std::vector<MessageIDScan::Found>& found) {
    for (const MessageIDScan::Found& message : found) {
        if (!isCall(message)) {
            continue;
        }
        if (const auto place = entries_.find(message.key);
            place != entries_.end() && place->second.sent > 0) {
            --place->second.sent;
            ++place->second.held;
        }
    }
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
    return true;
}

std::vector<std::string> PendingCalls::abandonSent() {
    std::vector<std::pair<std::uint64_t, std::string>> given;
    for (auto place = entries_.begin(); place != entries_.end();) {
        Entry& entry = place->second;
        for (; entry.sent > 0; --entry.sent) {
            given.emplace_back(entry.order, entry.text);
            --size_;
        }
        place = entry.held == 0 ? entries_.erase(place) : std::next(place);
    }
    std::stable_sort(given.begin(), given.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    std::vector<std::string> ids;
    ids.reserve(given.size());
    for (auto& [order, text] : given) {
        ids.push_back(std::move(text));
    }
    return ids;
}

} // namespace quorvel
