/*
 * Sets up a scratch folder with a copy of the bridge executable and joins the bridge to the
 * application through one socket path. The constructor makes the folders and the service doubles.
 * startApplication hands those doubles to the application, and startBridge gives its client an
 * environment naming the same socket.
 */
#include "EndToEndTest.h"

#include "QuorvelApp/Connections/DefaultsConnectionPreferences.h"
#include "QuorvelCore/Grants/AllGrantedStore.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace quorvel::e2e {

namespace fs = std::filesystem;

EndToEndTest::EndToEndTest() {
    // "bin" has to exist before the copy below, since copy_file does not create parent folders.
    for (const char* name : {"bin", "home", "data", "config", "cache", "state", "tmp"}) {
        fs::create_directory(folder.file(name));
    }
    fs::copy_file(QUORVEL_MCP_PATH, bridgePath);
    fs::permissions(bridgePath, fs::perms::owner_all);
    doubles = std::make_shared<InMemoryServices>(folder.file("shortcuts"), folder.file("tmp"));
}

std::map<std::string, std::string> EndToEndTest::bridgeEnvironment() const {
    return {{"HOME", folder.file("home")},
            {"XDG_DATA_HOME", folder.file("data")},
            {"XDG_CONFIG_HOME", folder.file("config")},
            {"XDG_CACHE_HOME", folder.file("cache")},
            {"XDG_STATE_HOME", folder.file("state")},
            {"QUORVEL_SOCKET", socketPath}};
}

TestApplication& EndToEndTest::startApplication(std::shared_ptr<const GrantStore> grants) {
    if (!grants) {
        grants = std::make_shared<AllGrantedStore>();
    }
    // A second call builds the new application before the old one is destroyed, and references
    // returned earlier then dangle.
    application = std::make_unique<TestApplication>(socketPath, doubles, std::move(grants));
    application->start();
    return *application;
}

void EndToEndTest::setMode(const std::shared_ptr<platform::UserDefaults>& defaults, EndpointAuth mode) {
    DefaultsConnectionPreferences(defaults).setAuth(mode);
}

bool EndToEndTest::eventually(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The condition is checked before the deadline and called repeatedly, so it must tolerate many
    // calls.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

std::unique_ptr<BridgeClient> EndToEndTest::startBridge() {
    return std::make_unique<BridgeClient>(bridgePath, bridgeEnvironment());
}

} // namespace quorvel::e2e
