// How long the bridge bears with an application whose connections end.
#include "QuorvelCore/Bridge/BridgePatience.h"

#include <algorithm>
#include <utility>

namespace quorvel {

BridgePatience::BridgePatience(StdioPipeConfiguration configuration)
    : configuration_(std::move(configuration))
    , pause_(configuration_.retryDelay) {}

BridgePatience::Next BridgePatience::after(Ended ended, TimePoint now) {
    if (ended.silent) {
        return {Step::giveUp, Told::unanswered};
    }
    if (ended.words == Words::turnedAway && ended.sent) {
        if (quickTries_ < maximumQuickTries) {
            // Its bytes were on their way when the application looked: nothing to wait for.
            ++quickTries_;
            silentDeaths_ = 0;
            refusedSince_.reset();
            return {Step::connectAgain, Told::nothing, 0};
        }
    } else {
        quickTries_ = 0;
    }
    if (ended.words != Words::none) {
        silentDeaths_ = 0;
        if (ended.words == Words::refused) {
            refusedSince_ = refusedSince_.value_or(now);
            const auto budget = std::chrono::duration_cast<TimePoint::duration>(
                std::chrono::duration<double>(configuration_.connectBudget));
            if (now - *refusedSince_ >= budget) {
                return {Step::giveUp, Told::refusedTooLong};
            }
        } else {
            refusedSince_.reset();
        }
        Told told = Told::nothing;
        if (told_ != ended.words) {
            told_ = ended.words;
            told = ended.words == Words::refused      ? Told::refused
                   : ended.words == Words::turnedAway ? Told::turnedAway
                                                      : Told::closedForRoom;
        }
        const double pause = pause_;
        pause_ = std::min(configuration_.maximumRetryDelay, pause_ * 2);
        return {Step::connectAgain, told, pause};
    }
    refusedSince_.reset();
    told_ = Words::none;
    if (ended.spoke) {
        pause_ = configuration_.retryDelay;
    }
    silentDeaths_ = ended.spoke ? 0 : silentDeaths_ + 1;
    if (silentDeaths_ >= configuration_.maximumSilentDeaths) {
        return {Step::giveUp, Told::diedSilently};
    }
    if (ended.spoke && !ended.owed) {
        // The application went away between the assistant's requests (it quit, say): nothing calls for it
        // until the assistant asks something.
        return {Step::relaunchOnInput, Told::closedIdle};
    }
    return {Step::relaunch, Told::closedMidSession};
}

} // namespace quorvel
