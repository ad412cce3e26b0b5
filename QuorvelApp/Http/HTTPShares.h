#pragma once

#include "QuorvelApp/Admission/AdmissionRule.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace quorvel {

/// What each credential (a stored connection, the endpoint token, open mode's "unkeyed", an approved OAuth
/// client) holds of the HTTP door's shared quantities, and what all hold together: the places (connections)
/// its requests came on, the bytes of its bodies held from head to answer, and the cost of its answers (what
/// its admitted calls are expected to answer until their answers exist, then the answers' bytes until they
/// are written). Each claim is judged by `AdmissionRule`: the credential's own bound, and the sum shared
/// fairly among the holders present, so a credential alone may use all that no other holds. A claim within
/// its fair share of the places or the incoming bytes is taken even when others hold the sum, and the door
/// makes room for it in `GiveWay`'s order, by each credential's `excess`, or gives it back and refuses it
/// when none may give way. Answers are held by each connection (so that one credential's clients never wait
/// for each other's unread answers) and their sum is firm: past it, a holder takes only its first claim, or
/// one that keeps it within the bound's small. Thread-safe.
class HTTPShares : public std::enable_shared_from_this<HTTPShares> {
public:
    enum class Quantity : std::uint8_t { places, incoming, answers };
    struct Bounds {
        Bound places;
        Bound incoming;
        Bound answers;
    };

    /// What one credential holds of one quantity, given back when it goes. Move-only.
    class Held {
    public:
        Held() = default;
        Held(std::shared_ptr<HTTPShares> shares, Quantity quantity, std::string credential);
        ~Held();
        Held(Held&& other) noexcept;
        Held& operator=(Held&& other) noexcept;
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

        /// Grows what is held by `more` when the rule admits it; false (nothing taken) when it does not. What
        /// it grows to, not `more` alone, is what must be small to be always taken.
        bool claim(std::size_t more);
        /// Takes a call's claim as it starts, for one expected to cost `estimate`: the estimate, at most the
        /// holder's fair share, when the rule admits it. What it took; 0 (nothing) when it does not.
        std::size_t claimStart(std::size_t estimate);
        /// Grows what is held by `more` when that fits the holder's own bound and the sum, never past them:
        /// a growing answer's part past its claim.
        bool claimExcess(std::size_t more);
        /// What the holder and all hold now.
        Standing standing() const;
        const Bound& bound() const;
        /// Grows it whatever the bounds say: for what exists already (an answer made).
        void add(std::size_t more);
        /// Gives back `less` (at most what is held).
        void giveBack(std::size_t less);
        /// Gives back all.
        void release();
        std::size_t amount() const { return amount_; }
        const std::string& credential() const { return credential_; }
        explicit operator bool() const { return shares_ != nullptr; }

    private:
        std::shared_ptr<HTTPShares> shares_;
        Quantity quantity_ = Quantity::places;
        std::string credential_;
        std::size_t amount_ = 0;
    };

    explicit HTTPShares(Bounds bounds);
    HTTPShares(const HTTPShares&) = delete;
    HTTPShares& operator=(const HTTPShares&) = delete;

    /// Told, with no lock held, each time what the answers hold falls. Set before the door opens.
    void whenAnswersFall(std::function<void()> fell) { answersFell_ = std::move(fell); }
    /// Nothing held yet of `quantity` by `credential`.
    Held hold(Quantity quantity, std::string credential);
    std::size_t total(Quantity quantity) const;
    /// The most all credentials have held of `quantity` at once.
    std::size_t peak(Quantity quantity) const;
    /// What `credential` holds of `quantity`.
    std::size_t heldBy(Quantity quantity, const std::string& credential) const;
    /// How far `credential` is past its fair share of `quantity`'s sum, among the credentials holding some
    /// and `claimant` (which may hold none yet).
    std::size_t excess(Quantity quantity, std::string_view credential, std::string_view claimant) const;
    const Bounds& bounds() const { return bounds_; }

private:
    using Amounts = std::array<std::size_t, 3>;

    bool claim(Quantity quantity, const std::string& credential, std::size_t want, std::size_t grown);
    std::size_t claimStart(Quantity quantity, const std::string& credential, std::size_t estimate);
    bool claimExcess(Quantity quantity, const std::string& credential, std::size_t more);
    Standing standing(Quantity quantity, const std::string& credential) const;
    void add(Quantity quantity, const std::string& credential, std::size_t more);
    void giveBack(Quantity quantity, const std::string& credential, std::size_t less);
    const Bound& bound(Quantity quantity) const;
    /// What `credential` holds of the quantity at `index`. Called with the lock held.
    std::size_t heldLocked(std::size_t index, std::string_view credential) const;
    /// Adds `more` (none, nothing) to what `credential` holds of the quantity at `index`, counting it among
    /// the holders when it held none. Called with the lock held.
    void take(std::size_t index, const std::string& credential, std::size_t more);

    const Bounds bounds_;
    mutable std::mutex mutex_;
    /// Only credentials holding something have an entry.
    std::map<std::string, Amounts, std::less<>> byCredential_;
    Amounts totals_{};
    Amounts peaks_{};
    /// How many credentials hold some of each quantity.
    Amounts holders_{};
    std::function<void()> answersFell_;
};

} // namespace quorvel
