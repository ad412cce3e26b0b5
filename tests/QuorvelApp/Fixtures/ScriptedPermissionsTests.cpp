/*
 * Checks permissions that are played from a script instead of being asked of the system. A script
 * is decoded from JSON and holds, for each app, the status before a request and the outcome of a
 * request; a backend plays it, and requesters made for each app read it through that backend. A
 * request changes the status that the backend reports afterwards, so the order of calls matters in
 * these tests. The last tests cover when a run uses the script at all, and what the demo fixtures
 * contain.
 */
#include "QuorvelApp/Fixtures/FixtureError.h"
#include "QuorvelApp/Fixtures/ScriptedPermissionBackend.h"
#include "QuorvelApp/Fixtures/ScriptedPermissions.h"
#include "QuorvelApp/Permissions/PermissionRequesters.h"
#include "QuorvelApp/Shell/AppEnvironment.h"

#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorvel {
namespace {

using Permission = PermissionStatus;

// Makes the requester through the same factory for every app, with the other context members null
// or empty, so the answers come from the backend. The backend is shared, and requesters made from
// it see one another's changes.
std::unique_ptr<PermissionRequester> scriptedRequester(std::shared_ptr<PermissionBackend> backend,
                                                       ManagedApp app) {
    return PermissionRequesters::requester(
        app, PermissionRequesterContext{std::move(backend), nullptr, nullptr, {}});
}

// Goes through decode directly, so that the contents are tested without a file.
ScriptedPermissions scriptFromText(const char* text) {
    return ScriptedPermissions::decode(nlohmann::json::parse(text));
}

TEST(ScriptedPermissions, DecodesEntriesAndRefusesTheRest) {
    // The calendar entry gives its two keys in reverse order, which shows that they are read by
    // name and not by position.
    const ScriptedPermissions script =
        scriptFromText(R"({"mail": {"status": "notDetermined", "request": "unknown"},
                           "calendar": {"request": "denied", "status": "granted"}})");
    EXPECT_EQ(script.entry(ManagedApp::mail),
              (ScriptedPermissions::Entry{Permission::notDetermined, Permission::unknown}));
    EXPECT_EQ(script.entry(ManagedApp::calendar),
              (ScriptedPermissions::Entry{Permission::granted, Permission::denied}));
    // An app that the script does not mention counts as granted, both before and after a request.
    EXPECT_EQ(script.entry(ManagedApp::contacts),
              (ScriptedPermissions::Entry{Permission::granted, Permission::granted}));

    // Each text has one fault: not an object, a key in the wrong case, an app that may not be
    // scripted (messages, maps), a lacking key, a status in the wrong case, a number for a status,
    // or an entry that is no object. The messages and maps entries use valid statuses, so the app
    // itself is what gets refused.
    for (const char* refused : {
             R"([])",
             R"({"Calendar": {"status": "granted", "request": "granted"}})",
             R"({"messages": {"status": "granted", "request": "granted"}})",
             R"({"maps": {"status": "denied", "request": "denied"}})",
             R"({"calendar": {"status": "granted"}})",
             R"({"calendar": {"status": "Granted", "request": "granted"}})",
             R"({"calendar": {"status": 3, "request": "granted"}})",
             R"({"calendar": "granted"})",
         }) {
        EXPECT_THROW(scriptFromText(refused), DecodingError) << refused;
    }
}

TEST(ScriptedPermissions, FileIsOptionalButMustBeSound) {
    testing::TemporaryFolder fixtures;
    // With no permissions.json in the folder, load gives the default script, in which every app is
    // granted, and does not fail.
    EXPECT_EQ(ScriptedPermissions::load(fixtures.path()), ScriptedPermissions{});
    fixtures.write("permissions.json", R"({"location": {"status": "denied", "request": "denied"}})");
    EXPECT_EQ(ScriptedPermissions::load(fixtures.path()).entry(ManagedApp::location),
              (ScriptedPermissions::Entry{Permission::denied, Permission::denied}));
    // The JSON stops after the colon. A file that exists but cannot be parsed must fail, or a
    // typing slip would silently grant everything.
    fixtures.write("permissions.json", R"({"location": )");
    try {
        ScriptedPermissions::load(fixtures.path());
        ADD_FAILURE() << "a broken file is refused";
    } catch (const FixtureError& error) {
        EXPECT_EQ(error.path(), fixtures.file("permissions.json"));
    }
}

TEST(ScriptedPermissionBackend, RequestersPlayTheScript) {
    // One backend serves all the rows, and each row uses a different app, so a request in one row
    // must not disturb the others.
    auto backend = std::make_shared<ScriptedPermissionBackend>(scriptFromText(R"({
        "calendar": {"status": "notDetermined", "request": "granted"},
        "reminders": {"status": "unknown", "request": "notDetermined"},
        "contacts": {"status": "denied", "request": "granted"},
        "location": {"status": "notDetermined", "request": "unknown"},
        "mail": {"status": "notDetermined", "request": "denied"},
        "notes": {"status": "unknown", "request": "unknown"}
    })"));
    // The status before the request, what the request returns, and the status reported after it.
    struct ScriptedPlayRow {
        ManagedApp app;
        Permission before;
        Permission answer;
        Permission after;
    };
    // The outcome scripted for a request becomes the status afterwards, even from denied, as
    // contacts shows. Reminders is the row where answer and status part: its script says
    // notDetermined, so the request returns denied while the status afterwards is notDetermined.
    const ScriptedPlayRow rows[] = {
        {ManagedApp::calendar, Permission::notDetermined, Permission::granted, Permission::granted},
        // EventKit can only grant or refuse.
        {ManagedApp::reminders, Permission::unknown, Permission::denied, Permission::notDetermined},
        {ManagedApp::contacts, Permission::denied, Permission::granted, Permission::granted},
        {ManagedApp::location, Permission::notDetermined, Permission::unknown, Permission::unknown},
        {ManagedApp::mail, Permission::notDetermined, Permission::denied, Permission::denied},
        {ManagedApp::notes, Permission::unknown, Permission::unknown, Permission::unknown},
        // Left out of the file: granted to both.
        {ManagedApp::shortcuts, Permission::granted, Permission::granted, Permission::granted},
    };
    for (const ScriptedPlayRow& row : rows) {
        auto requester = scriptedRequester(backend, row.app);
        // The status has to be read before the request, because the request replaces it.
        EXPECT_EQ(requester->status(), row.before) << row.app.rawValue();
        EXPECT_EQ(requester->request(), row.answer) << row.app.rawValue();
        EXPECT_EQ(requester->status(), row.after) << row.app.rawValue();
    }
}

TEST(ScriptedPermissionBackend, OnlyFakeRunsReadTheScript) {
    testing::TemporaryFolder fixtures;
    fixtures.write("permissions.json", R"({"contacts": {"status": "denied", "request": "denied"}})");
    int systemBackends = 0;
    // Stands in for the system's backend and counts how often it is asked for, which shows the
    // branch that was taken.
    const auto system = [&]() -> std::shared_ptr<PermissionBackend> {
        ++systemBackends;
        return std::make_shared<ScriptedPermissionBackend>(ScriptedPermissions{});
    };

    // Without QUORVEL_ADAPTERS set to fake, the folder of fixtures has no effect and the system
    // factory is called once.
    AppEnvironment::makePermissionBackend({{"QUORVEL_FIXTURES", fixtures.path()}}, system);
    EXPECT_EQ(systemBackends, 1) << "a real run ignores the fixtures";

    auto fake = AppEnvironment::makePermissionBackend(
        {{"QUORVEL_ADAPTERS", "fake"}, {"QUORVEL_FIXTURES", fixtures.path()}}, system);
    // Still 1: a fake run never called the system factory, so it cannot raise a real permission
    // prompt.
    EXPECT_EQ(systemBackends, 1);
    // Contacts is denied as the file says, and calendar, which the file leaves out, is granted.
    EXPECT_EQ(scriptedRequester(fake, ManagedApp::contacts)->status(), Permission::denied);
    EXPECT_EQ(scriptedRequester(fake, ManagedApp::calendar)->status(), Permission::granted);

    // A fixtures folder without a script is enough for a fake run; everything is then granted.
    testing::TemporaryFolder empty;
    auto unscripted = AppEnvironment::makePermissionBackend(
        {{"QUORVEL_ADAPTERS", "fake"}, {"QUORVEL_FIXTURES", empty.path()}}, system);
    EXPECT_EQ(scriptedRequester(unscripted, ManagedApp::contacts)->request(), Permission::granted);

    // A fake run without a fixtures folder is an error and does not fall back to the system's
    // permissions.
    EXPECT_THROW(AppEnvironment::makePermissionBackend({{"QUORVEL_ADAPTERS", "fake"}}, system),
                 AppEnvironmentError);
}

TEST(ScriptedPermissionBackend, DemoScriptsAMixedFirstRun) {
    const char* source = std::getenv("QUORVEL_SOURCE_DIR");
    if (source == nullptr) {
        // Throwing fails the test with the reason; building a path from the null pointer would be
        // undefined behaviour.
        throw std::runtime_error("QUORVEL_SOURCE_DIR is not set (ctest sets it)");
    }
    auto demo = std::make_shared<ScriptedPermissionBackend>(
        ScriptedPermissions::load(std::filesystem::path(source) / "fixtures" / "demo"));
    // Counts each status seen. Indexing a map adds a zero for a key that is not there, so the
    // checks below can read a status that never came up.
    std::map<Permission, int> answers;
    for (ManagedApp app : ManagedApp::allCases()) {
        // A script may not have an entry for messages, so it is left out of the count.
        if (app != ManagedApp::messages) {
            auto requester = scriptedRequester(demo, app);
            // The status is counted before the request changes it, so each app adds two answers:
            // where it starts and what the request returns.
            ++answers[requester->status()];
            ++answers[requester->request()];
        }
    }
    // Only the presence of each kind is checked, so the demo script may change which app has which
    // answer.
    EXPECT_GT(answers[Permission::notDetermined], 0);
    EXPECT_GT(answers[Permission::granted], 0);
    EXPECT_GT(answers[Permission::denied], 0);
}

} // namespace
} // namespace quorvel
