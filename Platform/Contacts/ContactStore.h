// The system's contact store: its authorization, its contacts and their fetching.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::platform {

/// Whether the user lets this application read contacts.
enum class ContactAuthorizationStatus { notDetermined, restricted, denied, authorized, limited };

/// The properties a fetch asks the store for.
enum class ContactKey { givenName, familyName, organizationName, emailAddresses, phoneNumbers, identifier };

/// A value with the user's label for it ("home", "work", ...).
template <typename Value> struct LabeledValue {
    std::optional<std::string> label;
    Value value;
    bool operator==(const LabeledValue&) const = default;
};

/// A phone number as the user typed it.
struct PhoneNumber {
    std::string stringValue;
    bool operator==(const PhoneNumber&) const = default;
};

/// One contact with the properties the adapters read; a property that was not fetched is empty.
struct Contact {
    std::string identifier;
    std::string givenName;
    std::string familyName;
    std::string organizationName;
    std::vector<LabeledValue<std::string>> emailAddresses;
    std::vector<LabeledValue<PhoneNumber>> phoneNumbers;
    bool operator==(const Contact&) const = default;
};

/// A request to enumerate every contact with the listed properties.
struct ContactFetchRequest {
    std::vector<ContactKey> keysToFetch;
    bool operator==(const ContactFetchRequest&) const = default;
};

/// A failure the store reports, with its text as the system writes it.
struct ContactStoreError {
    std::string description;
    bool operator==(const ContactStoreError&) const = default;
};

/// The user's contacts (the Contacts framework's store on the Mac). Callable from any thread.
class ContactStore {
public:
    using AccessCompletion = std::function<void(bool granted, std::optional<ContactStoreError> error)>;
    using ContactVisitor = std::function<void(const Contact& contact, bool& stop)>;

    virtual ~ContactStore() = default;

    /// Whether this system has a contacts store at all; false only where it has none: then nothing
    /// can be granted, read or saved. Callable from any thread.
    virtual bool reachable() const { return true; }

    /// The current authorization; read anew at every call.
    virtual ContactAuthorizationStatus authorizationStatus() = 0;
    /// Asks the user for access; `completion` is called exactly once, on a thread of the store's choosing
    /// (possibly the calling one, possibly after this call returns).
    virtual void requestAccess(AccessCompletion completion) = 0;
    /// Calls `visitor` once per contact, synchronously on the calling thread, until done or until it sets
    /// `stop`. Returns the failure when the store could not be read (the visitor may have seen some contacts
    /// before it).
    virtual std::optional<ContactStoreError> enumerateContacts(const ContactFetchRequest& request,
                                                               const ContactVisitor& visitor) = 0;
};

} // namespace quorvel::platform
