// Each app's permission requester, mapping the system's codes onto permission states.
#include "QuorvelApp/Permissions/MessagesDatabasePermissionRequester.h"
#include "QuorvelApp/Permissions/PermissionRequesters.h"

#include "InMemoryPermissionBackend.h"

#include <gtest/gtest.h>

#include <memory>

namespace quorvel {
namespace {

using permissiontests::InMemoryPermissionBackend;
using platform::EventKitEntityType;
using Status = PermissionStatus;

// One system code and the state a requester must turn it into.
struct PermissionCodeRow {
    std::int64_t code;
    Status status;
};

// Turns a state into a word so that a failed comparison is readable. The array is indexed by the
// enumerator's value, so its order must match the declaration of PermissionStatus, and a new state
// needs a name here as well.
std::string statusName(Status status) {
    constexpr const char* names[] = {"granted", "denied", "notDetermined", "unknown"};
    return names[static_cast<int>(status)];
}

// Both entity types share one table. Only 3 grants, and codes outside the table's 0 to 4, such as
// 7 and -1, become unknown instead of denied.
TEST(PermissionRequesters, EventKitStatusCodes) {
    const PermissionCodeRow rows[] = {{0, Status::notDetermined}, {1, Status::denied}, {2, Status::denied},
                                      {3, Status::granted},       {4, Status::denied}, {7, Status::unknown},
                                      {-1, Status::unknown}};
    for (EventKitEntityType entity : {EventKitEntityType::event, EventKitEntityType::reminder}) {
        auto backend = std::make_shared<InMemoryPermissionBackend>();
        EventKitPermissionRequester requester(backend, entity);
        for (const PermissionCodeRow& row : rows) {
            backend->eventKitCodes[entity] = row.code;
            // The other entity type is set to the granting code. A requester that read the wrong
            // type would then answer granted, for example where code 1 must give denied.
            backend->eventKitCodes[entity == EventKitEntityType::event ? EventKitEntityType::reminder
                                                                       : EventKitEntityType::event] = 3;
            EXPECT_EQ(statusName(requester.status()), statusName(row.status)) << "code " << row.code;
        }
    }
}

// An error inside the answer becomes denied and is not thrown.
TEST(PermissionRequesters, EventKitRequestIsGrantedOnlyWithoutError) {
    struct EventKitAnswerRow {
        platform::EventKitAccessAnswer answer;
        Status status;
    };
    const EventKitAnswerRow rows[] = {
        {{true, std::nullopt}, Status::granted},
        {{false, std::nullopt}, Status::denied},
        {{false, platform::EventKitError("EKErrorDomain", 1, "no")}, Status::denied},
    };
    for (const EventKitAnswerRow& row : rows) {
        // A new backend per row keeps the log to a single entry. That entry also shows that a
        // request goes straight to the system without reading the status first.
        auto backend = std::make_shared<InMemoryPermissionBackend>();
        backend->eventKitAnswer = row.answer;
        EventKitPermissionRequester requester(backend, EventKitEntityType::reminder);
        EXPECT_EQ(requester.request(), row.status);
        EXPECT_EQ(backend->calls, std::vector<std::string>{"eventKitRequest:reminder"});
    }
}

// Code 4 grants here but is denied for EventKit, so the two mappings can't share one table. The
// request answers with a plain yes or no, which gives granted or denied.
TEST(PermissionRequesters, ContactsCodesAndRequest) {
    const PermissionCodeRow rows[] = {{0, Status::notDetermined}, {1, Status::denied},  {2, Status::denied},
                                      {3, Status::granted},       {4, Status::granted}, {5, Status::unknown}};
    auto backend = std::make_shared<InMemoryPermissionBackend>();
    ContactsPermissionRequester requester(backend);
    for (const PermissionCodeRow& row : rows) {
        backend->contactsCode = row.code;
        EXPECT_EQ(statusName(requester.status()), statusName(row.status)) << "code " << row.code;
    }
    backend->contactsAnswer = true;
    EXPECT_EQ(requester.request(), Status::granted);
    backend->contactsAnswer = false;
    EXPECT_EQ(requester.request(), Status::denied);
}

// A location request returns a code like the status does, not a yes or no. Both go through the
// same mapping, so even a request can end in notDetermined (0) or unknown (9).
TEST(PermissionRequesters, LocationCodesForStatusAndRequest) {
    const PermissionCodeRow rows[] = {{0, Status::notDetermined}, {1, Status::denied},  {2, Status::denied},
                                      {3, Status::granted},       {4, Status::granted}, {9, Status::unknown}};
    auto backend = std::make_shared<InMemoryPermissionBackend>();
    LocationPermissionRequester requester(backend);
    for (const PermissionCodeRow& row : rows) {
        backend->locationCode = row.code;
        backend->locationAnswer = row.code;
        EXPECT_EQ(statusName(requester.status()), statusName(row.status)) << "code " << row.code;
        EXPECT_EQ(statusName(requester.request()), statusName(row.status)) << "code " << row.code;
    }
}

// Checks the code mapping together with the order of calls. A request launches the target app
// first and asks second, while reading the status does neither.
TEST(PermissionRequesters, AutomationCodesAndTheHiddenLaunchBeforeAsking) {
    struct AutomationRow {
        std::optional<std::int32_t> code;
        Status status;
    };
    // Only 0, -1744 and -1743 have a meaning of their own. Other codes, and no code at all, give
    // unknown, so a failed check is not mistaken for a refusal.
    const AutomationRow rows[] = {{0, Status::granted},    {-1744, Status::notDetermined},
                                  {-1743, Status::denied}, {-600, Status::unknown},
                                  {-50, Status::unknown},  {std::nullopt, Status::unknown}};
    for (const AutomationRow& row : rows) {
        auto backend = std::make_shared<InMemoryPermissionBackend>();
        backend->automationStatusCode = row.code;
        backend->automationRequestCode = row.code;
        AutomationPermissionRequester requester(backend, "com.apple.Notes", "Notes");
        EXPECT_EQ(statusName(requester.status()), statusName(row.status));
        EXPECT_EQ(backend->calls, std::vector<std::string>{"automationCheck:com.apple.Notes"})
            << "the state is read without launching or asking";
        // Drops the entry left by the status check, so the next comparison sees just the launch
        // and the question.
        backend->calls.clear();
        EXPECT_EQ(statusName(requester.request()), statusName(row.status));
        EXPECT_EQ(backend->calls,
                  (std::vector<std::string>{"launch:com.apple.Notes", "automationAsk:com.apple.Notes"}));
    }
}

// Walks through the apps and checks which kind of requester each one gets, by its type, by its
// target or by the backend call it makes.
TEST(PermissionRequesters, EveryAppHasItsRequester) {
    auto backend = std::make_shared<InMemoryPermissionBackend>();
    // The two null entries do no harm here because the messages requester is only constructed and
    // its type checked; neither its status nor its request is called.
    const PermissionRequesterContext context{backend, nullptr, nullptr, "/home/someone"};
    const auto made = [&](ManagedApp app) { return PermissionRequesters::requester(app, context); };

    for (ManagedApp app : {ManagedApp::maps, ManagedApp::weather}) {
        auto requester = made(app);
        // The cast tells the requester's type apart from another one that would also answer
        // granted.
        ASSERT_NE(dynamic_cast<NoPromptPermissionRequester*>(requester.get()), nullptr);
        EXPECT_EQ(requester->status(), Status::granted);
        EXPECT_EQ(requester->request(), Status::granted);
    }
    EXPECT_TRUE(backend->calls.empty()) << "maps and weather make no system call";

    struct AutomationTarget {
        ManagedApp app;
        std::string bundleID;
        std::string name;
    };
    for (const AutomationTarget& target :
         {AutomationTarget{ManagedApp::mail, "com.apple.mail", "Mail"},
          AutomationTarget{ManagedApp::notes, "com.apple.Notes", "Notes"},
          AutomationTarget{ManagedApp::shortcuts, "com.apple.shortcuts", "Shortcuts"}}) {
        auto requester = made(target.app);
        // A borrowed pointer into the object that requester owns, valid only within this pass of
        // the loop. The assertion after it ends the test on null, before the pointer is used.
        auto* automation = dynamic_cast<AutomationPermissionRequester*>(requester.get());
        ASSERT_NE(automation, nullptr) << target.name;
        EXPECT_EQ(automation->targetBundleID(), target.bundleID);
        EXPECT_EQ(automation->appName(), target.name);
    }

    // Each of the four status calls below must add exactly one entry, in the order they are made.
    // Constructing the requesters must add none.
    backend->calls.clear();
    made(ManagedApp::calendar)->status();
    made(ManagedApp::reminders)->status();
    made(ManagedApp::contacts)->status();
    made(ManagedApp::location)->status();
    EXPECT_EQ(backend->calls, (std::vector<std::string>{"eventKitStatus:event", "eventKitStatus:reminder",
                                                        "contactsStatus", "locationStatus"}));
    EXPECT_NE(dynamic_cast<MessagesDatabasePermissionRequester*>(made(ManagedApp::messages).get()), nullptr);
}

// The calendar sentence is spelled out once to fix the wording; the other apps are compared with
// the shared refusal text, so rewording it breaks only that one literal. Messages is the exception
// with a text of its own.
TEST(PermissionRequesters, DeniedGuidanceNamesTheSettingsList) {
    auto backend = std::make_shared<InMemoryPermissionBackend>();
    const PermissionRequesterContext context{backend, nullptr, nullptr, "/home/someone"};
    const auto guidance = [&](ManagedApp app) {
        return PermissionRequesters::requester(app, context)->deniedGuidance(app);
    };
    EXPECT_EQ(guidance(ManagedApp::calendar),
              "Quorvel was refused access to Calendar. Ask again, or skip it for now.");
    EXPECT_EQ(guidance(ManagedApp::reminders), PermissionGuidance::refused(ManagedApp::reminders));
    EXPECT_EQ(guidance(ManagedApp::contacts), PermissionGuidance::refused(ManagedApp::contacts));
    EXPECT_EQ(guidance(ManagedApp::location), PermissionGuidance::refused(ManagedApp::location));
    EXPECT_EQ(guidance(ManagedApp::shortcuts), PermissionGuidance::refused(ManagedApp::shortcuts));
    EXPECT_EQ(guidance(ManagedApp::maps), PermissionGuidance::refused(ManagedApp::maps));
    // The quoted button text is the same as the confirm button of the explanation alert, so a
    // change to one label has to be made in both places.
    EXPECT_EQ(guidance(ManagedApp::messages),
              "Quorvel still needs the Messages database. Press \u201CChoose "
              "chat.db\u2026\u201D and pick chat.db in your Home folder under "
              "Library/Messages.");
}

} // namespace
} // namespace quorvel
