// The contact stores: the one of this system and the in-memory double.
#include "Platform/Contacts/InMemoryContactStore.h"
#include "Platform/Contacts/UnavailableContactStore.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace quorvel::platform {
namespace {

using namespace std::chrono_literals;

// Names the properties that ann() fills in, so a contact fetched with this request comes back
// equal to the original.
const ContactFetchRequest everything{{ContactKey::givenName, ContactKey::familyName,
                                      ContactKey::organizationName, ContactKey::emailAddresses,
                                      ContactKey::phoneNumbers, ContactKey::identifier}};

// The values are, in order, identifier, given name, family name, organization, email addresses and
// phone numbers.
Contact ann() {
    return Contact{
        "c1", "Ann", "Lee", "Acme", {{"work", "ann@acme.test"}}, {{"mobile", PhoneNumber{"+1 555 0100"}}}};
}

// Collects the contacts in the order the store visits them and never sets the stop flag, so the
// run ends with the last contact or a failure. Contacts seen before a failure are still returned.
// When failure is given it is overwritten even on success, which clears an older error.
std::vector<Contact> enumerate(ContactStore& store, const ContactFetchRequest& request,
                               std::optional<ContactStoreError>* failure = nullptr) {
    std::vector<Contact> seen;
    auto result = store.enumerateContacts(request, [&](const Contact& c, bool&) { seen.push_back(c); });
    if (failure != nullptr) {
        *failure = result;
    }
    return seen;
}

TEST(UnavailableContactStore, RefusesEverything) {
    UnavailableContactStore store;
    EXPECT_EQ(store.authorizationStatus(), ContactAuthorizationStatus::restricted);

    // Starts empty so that a callback that never ran can be told from a refusal: an empty optional
    // does not equal false.
    std::optional<bool> granted;
    std::optional<ContactStoreError> error;
    store.requestAccess([&](bool g, std::optional<ContactStoreError> e) {
        granted = g;
        error = e;
    });
    EXPECT_EQ(granted, false);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description, "contacts are not available on this system");

    std::optional<ContactStoreError> failure;
    // Enumeration has to fail with an error; an empty result alone would look like an address book
    // without contacts.
    EXPECT_TRUE(enumerate(store, everything, &failure).empty());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->description, "contacts are not available on this system");
}

TEST(InMemoryContactStore, AnswersRequestsAndMovesTheStatus) {
    struct Case {
        bool granted;
        ContactAuthorizationStatus after;
    };
    for (const Case& c : {Case{true, ContactAuthorizationStatus::authorized},
                          Case{false, ContactAuthorizationStatus::denied}}) {
        // Each case needs a fresh store, because answering a request moves the status away from
        // notDetermined.
        InMemoryContactStore store;
        EXPECT_EQ(store.authorizationStatus(), ContactAuthorizationStatus::notDetermined);
        store.setRequestAnswer(c.granted, ContactStoreError{"with a note"});
        std::optional<bool> granted;
        std::optional<ContactStoreError> error;
        store.requestAccess([&](bool g, std::optional<ContactStoreError> e) {
            granted = g;
            error = e;
        });
        EXPECT_EQ(granted, c.granted);
        // The error is passed on next to the answer, even when access is granted.
        EXPECT_EQ(error, ContactStoreError{"with a note"});
        EXPECT_EQ(store.authorizationStatus(), c.after);
        EXPECT_EQ(store.requestCount(), 1u);
    }
}

TEST(InMemoryContactStore, AnswersFromAnotherThread) {
    InMemoryContactStore store;
    store.setDelivery(InMemoryContactStore::Delivery::otherThread);
    std::promise<std::thread::id> answeredOn;
    store.requestAccess(
        [&](bool, std::optional<ContactStoreError>) { answeredOn.set_value(std::this_thread::get_id()); });
    auto future = answeredOn.get_future();
    // Waiting here also keeps answeredOn alive until the other thread has used it; the limit turns
    // a lost answer into a failure instead of a hang.
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    EXPECT_NE(future.get(), std::this_thread::get_id());
}

TEST(InMemoryContactStore, HoldsRequestsUntilAnswered) {
    InMemoryContactStore store;
    store.setDelivery(InMemoryContactStore::Delivery::held);
    store.setRequestAnswer(false);
    int answers = 0;
    // A grant adds 10 and a refusal 1, so the final 1 means exactly one refusal: two refusals
    // would give 2 and a grant at least 10.
    store.requestAccess([&](bool granted, std::optional<ContactStoreError>) { answers += granted ? 10 : 1; });
    EXPECT_TRUE(store.waitForHeldRequests(1, 20s));
    EXPECT_EQ(answers, 0);
    // Holding a request leaves the status alone; it moves only with the answer.
    EXPECT_EQ(store.authorizationStatus(), ContactAuthorizationStatus::notDetermined);
    // The plain int is read right after this call, so the held callbacks must have run by the time
    // it returns.
    store.answerHeldRequests();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(store.authorizationStatus(), ContactAuthorizationStatus::denied);
}

TEST(InMemoryContactStore, HandsOutOnlyTheFetchedProperties) {
    InMemoryContactStore store;
    store.setContacts({ann()});
    EXPECT_EQ(enumerate(store, everything), std::vector<Contact>{ann()});

    const auto names = enumerate(store, ContactFetchRequest{{ContactKey::givenName, ContactKey::familyName}});
    ASSERT_EQ(names.size(), 1u);
    // Properties that were not asked for come out empty, the identifier included, so code that
    // forgets to request one notices it in a test.
    EXPECT_EQ(names[0], (Contact{"", "Ann", "Lee", "", {}, {}}));
    // Both enumerations are recorded, in the order they were made.
    EXPECT_EQ(store.fetchRequests().size(), 2u);
    EXPECT_EQ(store.fetchRequests()[0], everything);
}

TEST(InMemoryContactStore, FailsPartWayAndStopsWhenAsked) {
    InMemoryContactStore store;
    Contact bo = ann();
    bo.identifier = "c2";
    store.setContacts({ann(), bo});
    // The 1 is the number of contacts handed out before the failure, so ann is seen and bo is not.
    store.setEnumerationFailure(ContactStoreError{"store broke"}, 1);
    std::optional<ContactStoreError> failure;
    EXPECT_EQ(enumerate(store, everything, &failure).size(), 1u);
    EXPECT_EQ(failure, ContactStoreError{"store broke"});

    store.setEnumerationFailure(std::nullopt);
    int visits = 0;
    // Stopping early is not an error, so the returned optional is empty. One visit out of two
    // stored contacts shows that the flag is read after each call.
    EXPECT_FALSE(store.enumerateContacts(everything, [&](const Contact&, bool& stop) {
        ++visits;
        stop = true;
    }));
    EXPECT_EQ(visits, 1);
}

} // namespace
} // namespace quorvel::platform
