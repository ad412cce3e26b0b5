/*
 * Checks how the adapter turns stored contacts into summaries, filters them by a query and handles
 * permission to read them. The summary rules are tested directly on the static `summary`; the
 * searches run over an in-memory store that the test and the adapter share, so a test can change
 * the status, the answer or the contacts between two searches. A search reads the authorization
 * status, asks the user if it is undetermined, and only then fetches and filters. Refusals and
 * failures come out as `ContactsAccessError`, whose kind the tests compare.
 */
#include "QuorvelApp/Contacts/CNContactsAdapter.h"

#include "Platform/Contacts/InMemoryContactStore.h"
#include "Platform/Contacts/UnavailableContactStore.h"
#include "QuorvelCore/Contacts/ContactsAccessError.h"

#include <gtest/gtest.h>

#include <future>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using platform::Contact;
using platform::ContactAuthorizationStatus;
using platform::ContactStoreError;
using platform::InMemoryContactStore;
using platform::PhoneNumber;
using Status = ContactAuthorizationStatus;

// The two empty braces at the end are the e-mail addresses and phone numbers; tests that need them
// fill them in afterwards.
Contact person(std::string id, std::string given, std::string family, std::string organization = "") {
    return Contact{std::move(id), std::move(given), std::move(family), std::move(organization), {}, {}};
}

// Keeps the order of the contacts, so comparing the result with a list of ids checks the order as
// well as the matches.
std::vector<std::string> idsOf(const std::vector<ContactSummary>& contacts) {
    std::vector<std::string> ids;
    for (const auto& c : contacts) {
        ids.push_back(c.id);
    }
    return ids;
}

/// Runs `body` and returns the `ContactsAccessError` case it threw (nothing when it did not throw one).
template <typename Body> std::optional<ContactsAccessError::Case> accessErrorOf(Body body) {
    try {
        body();
    } catch (const ContactsAccessError& error) {
        return error.kind();
    }
    // Only a `ContactsAccessError` becomes a value; any other exception leaves the function and
    // fails the test.
    return std::nullopt;
}

class CNContactsAdapterTest : public ::testing::Test {
protected:
    // The body runs after the member initialisers, so `store` already exists here. The two Anns
    // are kept apart by Bob, so a search for "ann" shows that the filter skips a contact and keeps
    // the order: c1, then c3.
    CNContactsAdapterTest() {
        store->setAuthorizationStatus(Status::authorized);
        store->setContacts(
            {person("c1", "Ann", "Lee", "Acme"), person("c2", "Bob", "Ray"), person("c3", "Ann", "Cho")});
    }
    // Declared before `adapter`, whose initialiser uses it. Both hold the same store, so what a
    // test sets here later reaches the next search.
    std::shared_ptr<InMemoryContactStore> store = std::make_shared<InMemoryContactStore>();
    CNContactsAdapter adapter{store};
};

TEST(CNContactsAdapterSummary, NameRule) {
    struct Case {
        Contact contact;
        std::string name;
        std::optional<std::string> organization;
    };
    // The given and family names are joined by one space when neither is empty, then the
    // organization stands in, then "(no name)". In case 4 the two spaces of the given name and the
    // joining space make three before "Lee". In case 7 the organization is a single space and is
    // kept, because only an empty one becomes nullopt.
    const Case cases[] = {
        {person("1", "Ann", "Lee", "Acme"), "Ann Lee", "Acme"},
        {person("2", "", "Lee"), "Lee", std::nullopt}, // no leading space
        {person("3", "Ann", ""), "Ann", std::nullopt},
        {person("4", "  ", "Lee"), "   Lee", std::nullopt}, // a given name of spaces is not empty
        {person("5", "", "", "Acme Ltd"), "Acme Ltd", "Acme Ltd"},
        {person("6", "", "", ""), "(no name)", std::nullopt},
        {person("7", "Zo\xC3\xAB", "", " "), "Zo\xC3\xAB", " "},
    };
    for (const Case& c : cases) {
        const ContactSummary summary = CNContactsAdapter::summary(c.contact);
        EXPECT_EQ(summary.id, c.contact.identifier);
        EXPECT_EQ(summary.name, c.name) << c.contact.identifier;
        EXPECT_EQ(summary.organization, c.organization) << c.contact.identifier;
    }
}

TEST(CNContactsAdapterSummary, KeepsAddressesAndNumbersInTheContactsOrder) {
    Contact c = person("1", "Ann", "Lee");
    // The "b" address stands before the "a" address, so a sorted result would fail. The labels,
    // present or not, do not reach the summary, and the phone numbers keep their spaces and
    // brackets.
    c.emailAddresses = {{"work", "b@work.test"}, {std::nullopt, "a@home.test"}};
    c.phoneNumbers = {{"mobile", PhoneNumber{"+44 7700 900123"}}, {"home", PhoneNumber{"(020) 7946 0018"}}};
    const ContactSummary summary = CNContactsAdapter::summary(c);
    EXPECT_EQ(summary.emails, (std::vector<std::string>{"b@work.test", "a@home.test"}));
    EXPECT_EQ(summary.phones, (std::vector<std::string>{"+44 7700 900123", "(020) 7946 0018"}));
}

// The match ignores case in both directions and also looks at the organization: "ACME" finds c1
// through "Acme". An empty query matches nobody instead of everybody.
TEST_F(CNContactsAdapterTest, FiltersTheWholeStoreInItsOrder) {
    EXPECT_EQ(idsOf(adapter.search("ann")), (std::vector<std::string>{"c1", "c3"}));
    EXPECT_EQ(idsOf(adapter.search("ACME")), std::vector<std::string>{"c1"});
    EXPECT_TRUE(adapter.search("").empty());
    EXPECT_TRUE(adapter.search("nobody").empty());
    // Every search reads the store anew, asking for the six properties in order.
    ASSERT_EQ(store->fetchRequests().size(), 4u);
    EXPECT_EQ(store->fetchRequests()[0], CNContactsAdapter::fetchRequest());
    using K = platform::ContactKey;
    // The vectors are compared element by element, so changing the order of the keys fails this as
    // much as leaving one out.
    EXPECT_EQ(CNContactsAdapter::fetchRequest().keysToFetch,
              (std::vector<K>{K::givenName, K::familyName, K::organizationName, K::emailAddresses,
                              K::phoneNumbers, K::identifier}));
}

TEST_F(CNContactsAdapterTest, FindsNamelessContactsByTheirDetails) {
    Contact nameless = person("n1", "", "");
    nameless.emailAddresses = {{"home", "Quiet@Example.test"}};
    nameless.phoneNumbers = {{"home", PhoneNumber{"555-0199"}}};
    store->setContacts({nameless, person("o1", "", "", "Harbour Café")});
    EXPECT_EQ(idsOf(adapter.search("quiet@")), std::vector<std::string>{"n1"});
    EXPECT_EQ(idsOf(adapter.search("0199")), std::vector<std::string>{"n1"});
    // The filter also sees the name the summary makes up, so "no name" finds the contact shown as
    // "(no name)". The contact with an organization is shown under that instead and does not
    // match.
    EXPECT_EQ(idsOf(adapter.search("no name")), std::vector<std::string>{"n1"});
    const auto byOrganization = adapter.search("harbour");
    ASSERT_EQ(byOrganization.size(), 1u);
    EXPECT_EQ(byOrganization[0].name, "Harbour Café");
}

TEST_F(CNContactsAdapterTest, EveryAuthorizationState) {
    struct Case {
        Status status;
        bool granted; // the user's answer, should the adapter ask
        std::optional<ContactsAccessError::Case> error;
        std::size_t prompts;
    };
    // The answers are chosen to show whether the adapter asked. An authorized or limited store
    // would refuse if asked, yet the search succeeds; a denied or restricted one would grant, yet
    // the search fails. Only the undetermined status leads to a prompt, and there the answer
    // decides.
    const Case cases[] = {
        {Status::authorized, false, std::nullopt, 0},
        {Status::limited, false, std::nullopt, 0},
        {Status::notDetermined, true, std::nullopt, 1},
        {Status::notDetermined, false, ContactsAccessError::Case::denied, 1},
        {Status::denied, true, ContactsAccessError::Case::denied, 0},
        {Status::restricted, true, ContactsAccessError::Case::denied, 0},
    };
    for (const Case& c : cases) {
        // A new store for each case makes the prompt count and the list of fetches start from
        // nothing.
        auto caseStore = std::make_shared<InMemoryContactStore>();
        caseStore->setContacts({person("c1", "Ann", "Lee")});
        caseStore->setAuthorizationStatus(c.status);
        caseStore->setRequestAnswer(c.granted);
        CNContactsAdapter caseAdapter(caseStore);
        std::vector<ContactSummary> found;
        EXPECT_EQ(accessErrorOf([&] { found = caseAdapter.search("ann"); }), c.error)
            << "status " << static_cast<int>(c.status);
        EXPECT_EQ(caseStore->requestCount(), c.prompts) << "status " << static_cast<int>(c.status);
        if (c.error) {
            EXPECT_TRUE(caseStore->fetchRequests().empty()) << "the store is not read without access";
        } else {
            EXPECT_EQ(idsOf(found), std::vector<std::string>{"c1"});
        }
    }
}

TEST_F(CNContactsAdapterTest, OnlyTheGrantedFlagOfTheAnswerCounts) {
    store->setAuthorizationStatus(Status::notDetermined);
    // Access is granted although an error comes with it, and the search goes on. The second half
    // is the reverse: a refusal without an error still counts as denied.
    store->setRequestAnswer(true, ContactStoreError{"an error that comes with the answer"});
    EXPECT_EQ(adapter.search("bob").size(), 1u);

    // Set again so that the second search has to ask, whatever the first answer left behind in the
    // store.
    store->setAuthorizationStatus(Status::notDetermined);
    store->setRequestAnswer(false, std::nullopt);
    EXPECT_EQ(accessErrorOf([&] { adapter.search("bob"); }), ContactsAccessError::Case::denied);
}

// The search returns its result directly, so it has to block until the answer arrives from the
// other thread and only then read the contacts.
TEST_F(CNContactsAdapterTest, WaitsForAnAnswerGivenOnAnotherThread) {
    store->setAuthorizationStatus(Status::notDetermined);
    store->setDelivery(InMemoryContactStore::Delivery::otherThread);
    EXPECT_EQ(adapter.search("bob").size(), 1u);
}

TEST_F(CNContactsAdapterTest, ReadsTheStatusAtEverySearch) {
    EXPECT_EQ(adapter.search("bob").size(), 1u);
    store->setAuthorizationStatus(Status::denied);
    EXPECT_EQ(accessErrorOf([&] { adapter.search("bob"); }), ContactsAccessError::Case::denied);
    store->setAuthorizationStatus(Status::authorized);
    EXPECT_EQ(adapter.search("bob").size(), 1u);
    // One read for each search, the refused one included. A status remembered from the first
    // search would miss both changes.
    EXPECT_EQ(store->statusReads(), 3u);
}

TEST_F(CNContactsAdapterTest, AnEnumerationFailureReturnsNothing) {
    // The store's own text must appear unchanged after the adapter's prefix. Since the search
    // throws, contacts found before the failure cannot pass for a complete answer.
    store->setEnumerationFailure(
        ContactStoreError{"The operation couldn't be completed. (CNErrorDomain error 2.)"}, 2);
    try {
        adapter.search("ann");
        FAIL() << "expected fetchFailed";
    } catch (const ContactsAccessError& error) {
        EXPECT_EQ(error.kind(), ContactsAccessError::Case::fetchFailed);
        EXPECT_STREQ(
            error.what(),
            "Contacts could not be searched: The operation couldn't be completed. (CNErrorDomain error 2.)");
    }
}

TEST_F(CNContactsAdapterTest, ASearchWaitingForTheUserDoesNotHoldUpOthers) {
    store->setAuthorizationStatus(Status::notDetermined);
    store->setDelivery(InMemoryContactStore::Delivery::held);
    // The async policy gives the search a thread of its own. A deferred one would not start before
    // `get`, and no request would be held.
    auto waiting = std::async(std::launch::async, [&] { return adapter.search("ann"); });
    // Wait until the request is held before changing the status. Otherwise the first search could
    // still read `authorized` and finish without asking.
    ASSERT_TRUE(store->waitForHeldRequests(1, 20s));

    // Meanwhile access is granted elsewhere: another search runs to its end while the first still waits.
    store->setAuthorizationStatus(Status::authorized);
    EXPECT_EQ(idsOf(adapter.search("bob")), std::vector<std::string>{"c2"});
    // A wait of zero only looks at the state: the first search is still blocked although the
    // second has finished, so the adapter keeps no lock while it waits for the user.
    EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);

    // Releases the first search. This has to happen before the test ends, because the destructor
    // of a future from `std::async` waits for its task.
    store->answerHeldRequests();
    ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(idsOf(waiting.get()), (std::vector<std::string>{"c1", "c3"}));
}

TEST(CNContactsAdapterOnLinux, SaysThisSystemHasNoContactsToReach) {
    // The error must be `unreachable` and not `denied`: no permission the user could give would
    // help here.
    CNContactsAdapter adapter(std::make_shared<platform::UnavailableContactStore>());
    try {
        adapter.search("Ann");
        FAIL() << "expected unreachable";
    } catch (const ContactsAccessError& error) {
        EXPECT_EQ(error.kind(), ContactsAccessError::Case::unreachable);
        EXPECT_STREQ(error.what(), "Quorvel cannot reach Contacts on this system.");
    }
}

} // namespace
} // namespace quorvel
