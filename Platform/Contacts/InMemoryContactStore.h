#pragma once

#include "Platform/Contacts/ContactStore.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel::platform {

/// Test double: holds contacts in memory, and is driven through every authorization state, the user's answer
/// to an access request (given at once, from another thread, or held until the test gives it) and enumeration
/// failures. It records every request it receives, and hands out only the properties a fetch asked for.
class InMemoryContactStore final : public ContactStore {
public:
    /// How the answer to `requestAccess` is delivered.
    enum class Delivery { callingThread, otherThread, held };

    InMemoryContactStore() = default;
    ~InMemoryContactStore() override;
    InMemoryContactStore(const InMemoryContactStore&) = delete;
    InMemoryContactStore& operator=(const InMemoryContactStore&) = delete;

    void setAuthorizationStatus(ContactAuthorizationStatus status);
    /// The user's answer to the next requests: granted makes the status authorized, refused makes it denied.
    /// `error` comes with the answer (the system may send one with either).
    void setRequestAnswer(bool granted, std::optional<ContactStoreError> error = std::nullopt);
    void setDelivery(Delivery delivery);
    void setContacts(std::vector<Contact> contacts);
    /// Makes enumerations fail with `error` after visiting the first `afterContacts` contacts; nothing:
    /// succeed.
    void setEnumerationFailure(std::optional<ContactStoreError> error, std::size_t afterContacts = 0);

    /// Waits until `count` requests are held (`Delivery::held`); false when `limit` passes first.
    bool waitForHeldRequests(std::size_t count, std::chrono::milliseconds limit);
    /// Answers every held request with the configured answer.
    void answerHeldRequests();

    std::size_t requestCount() const;
    std::size_t statusReads() const;
    std::vector<ContactFetchRequest> fetchRequests() const;

    ContactAuthorizationStatus authorizationStatus() override;
    void requestAccess(AccessCompletion completion) override;
    std::optional<ContactStoreError> enumerateContacts(const ContactFetchRequest& request,
                                                       const ContactVisitor& visitor) override;

private:
    /// Applies the configured answer to the status; returns what to call the completion with.
    std::pair<bool, std::optional<ContactStoreError>> takeAnswerLocked();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    ContactAuthorizationStatus status_ = ContactAuthorizationStatus::notDetermined;
    bool granted_ = true;
    std::optional<ContactStoreError> answerError_;
    Delivery delivery_ = Delivery::callingThread;
    std::vector<Contact> contacts_;
    std::optional<ContactStoreError> enumerationError_;
    std::size_t failAfter_ = 0;
    std::vector<AccessCompletion> held_;
    std::vector<std::thread> answerThreads_;
    std::size_t requestCount_ = 0;
    std::size_t statusReads_ = 0;
    std::vector<ContactFetchRequest> fetchRequests_;
};

} // namespace quorvel::platform
