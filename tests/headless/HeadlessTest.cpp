/*
 * Prepares a folder tree for each test and starts the real application and its bridge inside it.
 * The constructor fills the tree, environment() points the application's paths into it, and the
 * shared socket path is where application and bridge meet. A test normally calls serve(), which
 * returns once the application reports serving, and then connect(), which starts a bridge and
 * checks which server answers. A start that is meant to fail goes through launch() and
 * startupFailure() instead.
 */
#include "HeadlessTest.h"

#include "LogLines.h"
#include "TestFixtures.h"

#include <filesystem>

namespace quorvel::headless {

namespace fs = std::filesystem;

HeadlessTest::HeadlessTest() {
    for (const char* name : {"bin", "home", "config", "data", "cache", "state", "assistant"}) {
        fs::create_directory(folder.file(name));
    }
    // The bin folder has to exist by now, because copy_file creates no missing parent folders.
    fs::copy_file(QUORVEL_MCP_PATH, bridgePath);
    fs::permissions(bridgePath, fs::perms::owner_all);
    TestFixtures::write(fixtures);
}

HeadlessTest::Environment HeadlessTest::environment() const {
    return {{"HOME", folder.file("home")},
            {"XDG_CONFIG_HOME", folder.file("config")},
            {"XDG_DATA_HOME", folder.file("data")},
            {"XDG_CACHE_HOME", folder.file("cache")},
            {"XDG_STATE_HOME", folder.file("state")},
            {"QUORVEL_ASSISTANT_HOME", folder.file("assistant")},
            {"QUORVEL_SOCKET", socketPath},
            {"TZ", TestFixtures::timeZone},
            {"QUORVEL_HEADLESS", "1"},
            {"QUORVEL_ADAPTERS", "fake"},
            {"QUORVEL_FIXTURES", fixtures},
            {"QUORVEL_FAKE_NOW", TestFixtures::fakeNow}};
}

std::unique_ptr<ApplicationProcess> HeadlessTest::launch(const Environment& variables) const {
    return std::make_unique<ApplicationProcess>(QUORVEL_APP_PATH, variables);
}

std::unique_ptr<ApplicationProcess> HeadlessTest::serve(const Environment& variables) const {
    auto application = launch(variables);
    // Waiting for this line keeps a test from connecting before the socket is served.
    if (!application->waitForError("headless: serving MCP")) {
        ADD_FAILURE() << "Quorvel did not start serving; its error stream:\n" << application->error();
        return nullptr;
    }
    return application;
}

std::unique_ptr<BridgeSession> HeadlessTest::startBridge() const {
    return std::make_unique<BridgeSession>(bridgePath, Environment{{"HOME", folder.file("home")},
                                                                   {"XDG_CONFIG_HOME", folder.file("config")},
                                                                   {"XDG_DATA_HOME", folder.file("data")},
                                                                   {"QUORVEL_SOCKET", socketPath}});
}

std::unique_ptr<BridgeSession> HeadlessTest::connect() const {
    auto session = startBridge();
    const nlohmann::json result = session->initialize();
    EXPECT_EQ(result.value("/serverInfo/name"_json_pointer, ""), "Quorvel") << result.dump();
    return session;
}

std::optional<std::string> HeadlessTest::startupFailure(const ApplicationProcess& application) {
    // Searches only what the error stream holds at this moment, so wait for the exit or for the
    // line first.
    const auto line = LogLines::find(application.error(), "error", "headless startup failed");
    if (!line) {
        return std::nullopt;
    }
    return line->field("error");
}

std::string HeadlessTest::defaultsFile() const {
    return folder.file("config/com.orvantide.quorvel/defaults.json");
}

} // namespace quorvel::headless
