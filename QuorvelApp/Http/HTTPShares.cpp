/*
 * Keeps a ledger of how much of each quantity every credential holds, and grants more within
 * bounds. A `Held` is one holder's tally for one credential and quantity: its amount moves only
 * along with the ledger's, so what it gives back, at the latest when destroyed, is what it took.
 * Several `Held`s may name the same credential; the ledger sums them. Amounts, totals, holder
 * counts and peaks change under one mutex, while `AdmissionRule` decides what fits.
 */
#include "QuorvelApp/Http/HTTPShares.h"

#include <algorithm>
#include <utility>

namespace quorvel {

HTTPShares::Held::Held(std::shared_ptr<HTTPShares> shares, Quantity quantity, std::string credential)
    : shares_(std::move(shares))
    , quantity_(quantity)
    , credential_(std::move(credential)) {}

HTTPShares::Held::~Held() {
    release();
}

// The source's amount becomes 0, so its destructor gives back nothing and the amount is not
// returned twice.
HTTPShares::Held::Held(Held&& other) noexcept
    : shares_(std::move(other.shares_))
    , quantity_(other.quantity_)
    , credential_(std::move(other.credential_))
    , amount_(std::exchange(other.amount_, 0)) {}

HTTPShares::Held& HTTPShares::Held::operator=(Held&& other) noexcept {
    if (this != &other) {
        // Must come before the fields are overwritten: the old amount goes back to the old ledger
        // under the old credential.
        release();
        shares_ = std::move(other.shares_);
        quantity_ = other.quantity_;
        credential_ = std::move(other.credential_);
        amount_ = std::exchange(other.amount_, 0);
    }
    return *this;
}

// All or nothing: a refusal leaves both tallies as they were. The last argument is this holder's
// own amount after the claim: holding 100 and asking 50, it passes 50 and 150. Without a ledger,
// as after a move, it refuses.
bool HTTPShares::Held::claim(std::size_t more) {
    if (!shares_ || !shares_->claim(quantity_, credential_, more, amount_ + more)) {
        return false;
    }
    amount_ += more;
    return true;
}

// Returns what was taken, which the rule derives from `estimate` and may differ from it; 0 when
// refused.
std::size_t HTTPShares::Held::claimStart(std::size_t estimate) {
    const std::size_t taken = shares_ ? shares_->claimStart(quantity_, credential_, estimate) : 0;
    amount_ += taken;
    return taken;
}

bool HTTPShares::Held::claimExcess(std::size_t more) {
    if (!shares_ || !shares_->claimExcess(quantity_, credential_, more)) {
        return false;
    }
    amount_ += more;
    return true;
}

Standing HTTPShares::Held::standing() const {
    return shares_ ? shares_->standing(quantity_, credential_) : Standing{};
}

const Bound& HTTPShares::Held::bound() const {
    static const Bound none{};
    return shares_ ? shares_->bound(quantity_) : none;
}

// Asks no bound, so the holding may pass its share.
void HTTPShares::Held::add(std::size_t more) {
    if (shares_ && more > 0) {
        shares_->add(quantity_, credential_, more);
        amount_ += more;
    }
}

// Capped at this holder's own amount: one holding 30 and asked for 50 returns 30, leaving alone
// what others hold for the same credential.
void HTTPShares::Held::giveBack(std::size_t less) {
    less = std::min(less, amount_);
    if (shares_ && less > 0) {
        shares_->giveBack(quantity_, credential_, less);
        amount_ -= less;
    }
}

void HTTPShares::Held::release() {
    giveBack(amount_);
}

HTTPShares::HTTPShares(Bounds bounds)
    : bounds_(bounds) {}

// Claims nothing yet. The ledger must itself be owned by a `shared_ptr`, and each `Held` keeps it
// alive.
HTTPShares::Held HTTPShares::hold(Quantity quantity, std::string credential) {
    return Held(shared_from_this(), quantity, std::move(credential));
}

const Bound& HTTPShares::bound(Quantity quantity) const {
    switch (quantity) {
    case Quantity::places:
        return bounds_.places;
    case Quantity::incoming:
        return bounds_.incoming;
    case Quantity::answers:
        break;
    }
    return bounds_.answers;
}

// The check and the taking share one lock, so two claimants cannot both be granted the same room.
bool HTTPShares::claim(Quantity quantity, const std::string& credential, std::size_t want,
                       std::size_t grown) {
    const auto index = static_cast<std::size_t>(quantity);
    std::lock_guard guard(mutex_);
    const std::size_t mine = heldLocked(index, credential);
    // A claimant that holds none yet counts as a holder already: with two others holding, the rule
    // sees three.
    const std::size_t holders = holders_[index] + (mine == 0 ? 1 : 0);
    if (!AdmissionRule::admits(Claim{want, mine, totals_[index], holders, grown}, bound(quantity))) {
        return false;
    }
    take(index, credential, want);
    return true;
}

std::size_t HTTPShares::claimStart(Quantity quantity, const std::string& credential, std::size_t estimate) {
    const auto index = static_cast<std::size_t>(quantity);
    std::lock_guard guard(mutex_);
    const std::size_t mine = heldLocked(index, credential);
    const std::size_t holders = holders_[index] + (mine == 0 ? 1 : 0);
    const std::size_t want = AdmissionRule::startClaim(estimate, bound(quantity), holders);
    if (!AdmissionRule::admits(Claim{want, mine, totals_[index], holders}, bound(quantity))) {
        return 0;
    }
    take(index, credential, want);
    return want;
}

// Checked only against the credential's own limit and the sum's, whatever the number of holders.
bool HTTPShares::claimExcess(Quantity quantity, const std::string& credential, std::size_t more) {
    const auto index = static_cast<std::size_t>(quantity);
    std::lock_guard guard(mutex_);
    const Bound& limit = bound(quantity);
    if (!AdmissionRule::fits(more, heldLocked(index, credential), limit.own) ||
        !AdmissionRule::fits(more, totals_[index], limit.sum)) {
        return false;
    }
    take(index, credential, more);
    return true;
}

Standing HTTPShares::standing(Quantity quantity, const std::string& credential) const {
    const auto index = static_cast<std::size_t>(quantity);
    std::lock_guard guard(mutex_);
    return {heldLocked(index, credential), totals_[index]};
}

void HTTPShares::add(Quantity quantity, const std::string& credential, std::size_t more) {
    std::lock_guard guard(mutex_);
    take(static_cast<std::size_t>(quantity), credential, more);
}

// The caller holds `mutex_`. An unknown credential counts as 0 and gets no entry.
std::size_t HTTPShares::heldLocked(std::size_t index, std::string_view credential) const {
    const auto found = byCredential_.find(credential);
    return found != byCredential_.end() ? found->second[index] : 0;
}

void HTTPShares::take(std::size_t index, const std::string& credential, std::size_t more) {
    // Going on would leave an all-zero entry that a `Held` of amount 0 never gives back, so
    // nothing would erase it.
    if (more == 0) {
        return;
    }
    Amounts& amounts = byCredential_[credential];
    // Read before the amount grows: only a step up from 0 makes a new holder.
    holders_[index] += amounts[index] == 0 ? 1 : 0;
    amounts[index] += more;
    totals_[index] += more;
    peaks_[index] = std::max(peaks_[index], totals_[index]);
}

void HTTPShares::giveBack(Quantity quantity, const std::string& credential, std::size_t less) {
    const auto index = static_cast<std::size_t>(quantity);
    {
        std::lock_guard guard(mutex_);
        const auto found = byCredential_.find(credential);
        if (found == byCredential_.end()) {
            return;
        }
        less = std::min(less, found->second[index]);
        found->second[index] -= less;
        totals_[index] -= less;
        // Without `less > 0`, giving back nothing where nothing was held would count a holder out
        // twice.
        if (found->second[index] == 0 && less > 0) {
            --holders_[index];
        }
        // The entry goes only when the credential holds none of any quantity.
        if (std::ranges::all_of(found->second, [](std::size_t amount) { return amount == 0; })) {
            byCredential_.erase(found);
        }
    }
    // Called once the lock is let go, so that the callback can use the ledger itself.
    if (quantity == Quantity::answers && less > 0 && answersFell_) {
        answersFell_();
    }
}

std::size_t HTTPShares::total(Quantity quantity) const {
    std::lock_guard guard(mutex_);
    return totals_[static_cast<std::size_t>(quantity)];
}

std::size_t HTTPShares::peak(Quantity quantity) const {
    std::lock_guard guard(mutex_);
    return peaks_[static_cast<std::size_t>(quantity)];
}

std::size_t HTTPShares::heldBy(Quantity quantity, const std::string& credential) const {
    std::lock_guard guard(mutex_);
    return heldLocked(static_cast<std::size_t>(quantity), credential);
}

std::size_t HTTPShares::excess(Quantity quantity, std::string_view credential,
                               std::string_view claimant) const {
    const auto index = static_cast<std::size_t>(quantity);
    std::lock_guard guard(mutex_);
    // The claimant counts as a holder even with nothing held, so the excess is measured as if it
    // were already let in.
    const std::size_t holders = holders_[index] + (heldLocked(index, claimant) == 0 ? 1 : 0);
    return AdmissionRule::excess(heldLocked(index, credential), bound(quantity), holders);
}

} // namespace quorvel
