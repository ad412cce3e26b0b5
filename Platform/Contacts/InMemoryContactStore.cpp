// The contact store that tests hold in memory and drive through every authorization state.
#include "Platform/Contacts/InMemoryContactStore.h"

#include "QuorvelCore/Support/ThreadName.h"

#include <algorithm>

namespace quorvel::platform {
namespace {

/// `contact` with every property the request did not ask for left empty, as a store hands out partial
/// contacts.
Contact fetched(const Contact& contact, const ContactFetchRequest& request) {
    // A linear search through the requested keys, run once per property; a key listed twice
    // changes nothing.
    auto asked = [&](ContactKey key) {
        return std::find(request.keysToFetch.begin(), request.keysToFetch.end(), key) !=
               request.keysToFetch.end();
    };
    // Starts from a default contact, so a property whose key is missing keeps its default value,
    // even when the stored contact has one.
    Contact out;
    if (asked(ContactKey::identifier)) {
        out.identifier = contact.identifier;
    }
    if (asked(ContactKey::givenName)) {
        out.givenName = contact.givenName;
    }
    if (asked(ContactKey::familyName)) {
        out.familyName = contact.familyName;
    }
    if (asked(ContactKey::organizationName)) {
        out.organizationName = contact.organizationName;
    }
    if (asked(ContactKey::emailAddresses)) {
        out.emailAddresses = contact.emailAddresses;
    }
    if (asked(ContactKey::phoneNumbers)) {
        out.phoneNumbers = contact.phoneNumbers;
    }
    return out;
}

} // namespace

// Waits for every answer thread started by `requestAccess`, because destroying a joinable
// `std::thread` ends the program.
InMemoryContactStore::~InMemoryContactStore() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        // The threads are moved out so that the joins below run without `mutex_`. A completion
        // still running may call back into the store, for instance to read the status, and would
        // deadlock with a join made under the lock.
        threads.swap(answerThreads_);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

void InMemoryContactStore::setAuthorizationStatus(ContactAuthorizationStatus status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

void InMemoryContactStore::setRequestAnswer(bool granted, std::optional<ContactStoreError> error) {
    std::lock_guard lock(mutex_);
    granted_ = granted;
    answerError_ = std::move(error);
}

void InMemoryContactStore::setDelivery(Delivery delivery) {
    std::lock_guard lock(mutex_);
    delivery_ = delivery;
}

void InMemoryContactStore::setContacts(std::vector<Contact> contacts) {
    std::lock_guard lock(mutex_);
    contacts_ = std::move(contacts);
}

void InMemoryContactStore::setEnumerationFailure(std::optional<ContactStoreError> error,
                                                 std::size_t afterContacts) {
    std::lock_guard lock(mutex_);
    enumerationError_ = std::move(error);
    failAfter_ = afterContacts;
}

bool InMemoryContactStore::waitForHeldRequests(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping, so requests held before this call count too. Only
    // unanswered ones do, since `answerHeldRequests` empties the list.
    return changed_.wait_for(lock, limit, [&] { return held_.size() >= count; });
}

void InMemoryContactStore::answerHeldRequests() {
    // Completions are paired with their answers under the lock and called after it is released, so
    // a completion can use the store again. One that makes another held request adds it to the
    // emptied `held_`, where it waits for the next call.
    std::vector<std::pair<AccessCompletion, std::pair<bool, std::optional<ContactStoreError>>>> answers;
    {
        std::lock_guard lock(mutex_);
        for (AccessCompletion& completion : held_) {
            // The answer is read here, not when the request arrived, so a test can hold a request
            // first and choose its answer later.
            answers.emplace_back(std::move(completion), takeAnswerLocked());
        }
        held_.clear();
    }
    for (auto& [completion, answer] : answers) {
        completion(answer.first, answer.second);
    }
}

std::size_t InMemoryContactStore::requestCount() const {
    std::lock_guard lock(mutex_);
    return requestCount_;
}

std::size_t InMemoryContactStore::statusReads() const {
    std::lock_guard lock(mutex_);
    return statusReads_;
}

std::vector<ContactFetchRequest> InMemoryContactStore::fetchRequests() const {
    std::lock_guard lock(mutex_);
    return fetchRequests_;
}

ContactAuthorizationStatus InMemoryContactStore::authorizationStatus() {
    std::lock_guard lock(mutex_);
    // Each call counts as a read, which is why this method is not const; `statusReads` reports the
    // count without adding to it.
    ++statusReads_;
    return status_;
}

// The caller must hold `mutex_`. The status changes before the completion runs, so a completion
// that reads it sees the outcome. The configured answer is not used up: later requests get the
// same one until `setRequestAnswer` changes it.
std::pair<bool, std::optional<ContactStoreError>> InMemoryContactStore::takeAnswerLocked() {
    status_ = granted_ ? ContactAuthorizationStatus::authorized : ContactAuthorizationStatus::denied;
    return {granted_, answerError_};
}

void InMemoryContactStore::requestAccess(AccessCompletion completion) {
    std::unique_lock lock(mutex_);
    ++requestCount_;
    switch (delivery_) {
    case Delivery::callingThread: {
        auto [granted, error] = takeAnswerLocked();
        // `mutex_` is not recursive, so it must be released before the completion runs on this
        // same thread and perhaps calls the store.
        lock.unlock();
        completion(granted, std::move(error));
        return;
    }
    case Delivery::otherThread: {
        // The answer is fixed and the status updated before the thread starts; a later
        // `setRequestAnswer` does not alter what this completion receives.
        auto answer = takeAnswerLocked();
        answerThreads_.emplace_back([completion = std::move(completion), answer = std::move(answer)] {
            setCurrentThreadName("contacts.answer");
            completion(answer.first, answer.second);
        });
        return;
    }
    case Delivery::held:
        // The status stays as it is while the request is held; `takeAnswerLocked` runs only once
        // the request is answered.
        held_.push_back(std::move(completion));
        lock.unlock();
        changed_.notify_all();
        return;
    }
}

std::optional<ContactStoreError> InMemoryContactStore::enumerateContacts(const ContactFetchRequest& request,
                                                                         const ContactVisitor& visitor) {
    // Works on a copy taken under the lock, so the visitor may call the store, and contacts
    // replaced meanwhile do not affect this enumeration.
    std::vector<Contact> contacts;
    std::optional<ContactStoreError> failure;
    std::size_t failAfter = 0;
    {
        std::lock_guard lock(mutex_);
        fetchRequests_.push_back(request);
        contacts = contacts_;
        failure = enumerationError_;
        failAfter = failAfter_;
    }
    for (std::size_t i = 0; i < contacts.size(); ++i) {
        // With five contacts and `failAfter` 2, indexes 0 and 1 are visited and the failure is
        // returned at index 2. With 0, nothing is visited.
        if (failure && i == failAfter) {
            return failure;
        }
        bool stop = false;
        visitor(fetched(contacts[i], request), stop);
        if (stop) {
            // A visitor that stops before the failure point gets success, even though a failure is
            // configured.
            return std::nullopt;
        }
    }
    // Reached when the failure point is at or past the end, or the list is empty: the failure is
    // still reported, after every contact was visited. Without one this is empty, meaning success.
    return failure;
}

} // namespace quorvel::platform
