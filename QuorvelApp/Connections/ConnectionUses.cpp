#include "QuorvelApp/Connections/ConnectionUses.h"

#include "QuorvelApp/Connections/AccessKeyRegistry.h"

namespace quorvel {

ConnectionUses::ConnectionUses(std::shared_ptr<AccessKeyRegistry> keys, std::shared_ptr<mcp::Executor> saver)
    : state_(std::make_shared<State>())
    , saver_(std::move(saver)) {
    state_->keys = std::move(keys);
}

void ConnectionUses::used(std::string_view id, Instant at) {
    {
        std::lock_guard guard(state_->lock);
        const auto found = state_->noted.find(id);
        if (found == state_->noted.end()) {
            state_->noted.emplace(std::string(id), at);
        } else if (found->second < at) {
            found->second = at;
        }
    }
    queueHandOver();
}

void ConnectionUses::tokenUsed(Instant at) {
    {
        std::lock_guard guard(state_->lock);
        if (!state_->tokenNoted || *state_->tokenNoted < at) {
            state_->tokenNoted = at;
        }
    }
    queueHandOver();
}

void ConnectionUses::queueHandOver() {
    {
        std::lock_guard guard(state_->lock);
        if (state_->handOverQueued) {
            return;
        }
        state_->handOverQueued = true;
    }
    saver_->execute([state = state_] { state->handOver(); });
}

void ConnectionUses::State::handOver() {
    std::lock_guard handingGuard(handing);
    std::map<std::string, Instant, std::less<>> uses;
    std::optional<Instant> token;
    {
        std::lock_guard guard(lock);
        uses.swap(noted);
        token.swap(tokenNoted);
        handOverQueued = false;
    }
    for (const auto& [id, at] : uses) {
        keys->touch(id, at);
    }
    if (token) {
        keys->touchTokenHolders(*token);
    }
}

void ConnectionUses::flush() {
    state_->handOver();
    state_->keys->saveUses();
}

} // namespace quorvel
