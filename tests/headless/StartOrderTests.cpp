// When a start serves its socket: only once everything else it must open is open.

#include "HeadlessTest.h"
#include "LogLines.h"
#include "Support/Eventually.h"
#include "Support/FileContents.h"
#include "Support/HttpClient.h"
#include "Support/PortHolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvel::headless {
namespace {

using json = nlohmann::json;

/// Whether something listens on the Unix socket at `path` now: a connect that does not wait succeeds.
bool takesConnections(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN;
    ::close(fd);
    return connected;
}

class StartOrderTest : public HeadlessTest {
protected:
    const int port = testing::HttpClient::freePort();

    /// A fake run whose settings (in `configFolder`) switch the local address on, at `port`.
    Environment withLocalAddress(const std::string& configFolder) const {
        const std::string defaults = folder.file(configFolder + "/com.orvantide.quorvel/defaults.json");
        std::filesystem::create_directories(std::filesystem::path(defaults).parent_path());
        std::ofstream(defaults)
            << json{{"connections.localAddress", true}, {"connections.auth", "open"}}.dump();
        Environment variables = environment();
        variables["XDG_CONFIG_HOME"] = folder.file(configFolder);
        variables["QUORVEL_HTTP_PORT"] = std::to_string(port);
        return variables;
    }
};

TEST_F(StartOrderTest, AStartWhosePortIsTakenNeverTakesAConnectionOnItsSocket) {
    testing::PortHolder other(port);
    ASSERT_TRUE(other.held());
    auto application = launch(withLocalAddress("config-http"));
    // Tried at every moment of the start, until it has given up.
    bool taken = false;
    EXPECT_TRUE(testing::eventually([&] {
        taken = takesConnections(socketPath);
        return taken || startupFailure(*application).has_value();
    })) << application->error();
    EXPECT_FALSE(taken) << "the socket took a connection before the start failed on its port:\n"
                        << application->error();
    EXPECT_EQ(application->waitForExit(), 1) << application->error();
    EXPECT_NE(startupFailure(*application).value_or("").find("another program uses port"), std::string::npos)
        << application->error();
    EXPECT_EQ(LogLines::find(application->error(), "info", "listening"), std::nullopt)
        << application->error();
    EXPECT_FALSE(std::filesystem::exists(socketPath));
    EXPECT_EQ(testing::fileContents(socketPath + ".lock"), "");
}

} // namespace
} // namespace quorvel::headless
