// The windowed application's local address end to end: the HTTP door opened and closed to the settings, its
// token, the consent window of approval mode, a port taken at start and the stop at quit.

#include "DesktopSession.h"
#include "FileWatch.h"
#include "LogLines.h"
#include "OAuthProbe.h"

#include "Support/HttpClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::desktop {
namespace {

using ::quorvel::testing::HttpAnswer;
using ::quorvel::testing::HttpClient;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

const std::string connectionsInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
    R"("capabilities":{},"clientInfo":{"name":"e2e","version":"1"}}})";
const std::string& connectionsVerifier = oauthProbeVerifier;

/// A windowed fake run whose local address is at a free port; the test talks to it over HTTP.
class ConnectionsDesktopTest : public DesktopTest {
public:
    Environment httpEnvironment() const {
        Environment variables = environment();
        variables["QUORVEL_HTTP_PORT"] = std::to_string(port);
        return variables;
    }
    HttpAnswer send(const std::string& method, const std::string& target, HttpClient::Headers headers = {},
                    const std::string& body = "") const {
        HttpClient client(port);
        return client.request(method, target, headers, body);
    }
    HttpAnswer initialize(const std::optional<std::string>& bearer) const {
        HttpClient::Headers headers{{"Accept", "application/json, text/event-stream"},
                                    {"Content-Type", "application/json"}};
        if (bearer) {
            headers.emplace_back("Authorization", "Bearer " + *bearer);
        }
        return send("POST", "/mcp", headers, connectionsInitialize);
    }
    std::string tokenSecret() const {
        std::ifstream stream(folder.file("endpoint-token.json"));
        return json::parse(stream, nullptr, false).value("secret", "");
    }
    /// Polls until the door answers, at most `attempts` times 50 ms.
    bool waitForDoor(int attempts = 200) const {
        for (int attempt = 0; attempt < attempts; ++attempt) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            if (open) {
                return true;
            }
            ::poll(nullptr, 0, 50);
        }
        return false;
    }
    /// Registers a client and starts its authorization; the poll address of the waiting page.
    std::pair<std::string, std::string> startAuthorization() const {
        return desktop::startAuthorization(port);
    }
    /// Polls the waiting page until it sends the browser back; where to.
    std::string answeredLocation(const std::string& poll) const {
        for (int attempt = 0; attempt < 200; ++attempt) {
            const HttpAnswer answer = send("GET", poll);
            if (answer.status == 302) {
                return answer.header("location");
            }
            ::poll(nullptr, 0, 50);
        }
        return {};
    }

    /// Trades the code of the redirect `location` for an access token; empty (a failed check) when there is
    /// none.
    std::string exchangeCode(const std::string& location, const std::string& clientID) const {
        const std::size_t at = location.find("code=");
        EXPECT_NE(at, std::string::npos) << location;
        if (at == std::string::npos) {
            return {};
        }
        const std::string code = location.substr(at + 5, location.find('&', at) - at - 5);
        const HttpAnswer token =
            send("POST", "/token", {{"Content-Type", "application/x-www-form-urlencoded"}},
                 "grant_type=authorization_code&code=" + code + "&client_id=" + clientID +
                     "&redirect_uri=http%3A%2F%2F127.0.0.1%3A33418%2Fcallback&code_verifier=" +
                     connectionsVerifier);
        EXPECT_EQ(token.status, 200) << token.body;
        return json::parse(token.body, nullptr, false).value("access_token", "");
    }

    const int port = HttpClient::freePort();
};

TEST_F(ConnectionsDesktopTest, TheLocalAddressOnAdmitsTheTokenOfItsFileAndNothingElse) {
    writeDefaults({{"onboarding.completed", true}, {"connections.localAddress", true}});
    auto application = serve(httpEnvironment());
    ASSERT_NE(application, nullptr);
    ASSERT_TRUE(waitForDoor()) << application->error();
    EXPECT_EQ(initialize(std::nullopt).status, 401);
    EXPECT_EQ(initialize("quorvel_" + std::string(43, 'x')).status, 401);
    const std::string secret = tokenSecret();
    ASSERT_EQ(secret.size(), 51u);
    const HttpAnswer admitted = initialize(secret);
    EXPECT_EQ(admitted.status, 200) << admitted.body;
    EXPECT_FALSE(admitted.header("mcp-session-id").empty());
}

TEST_F(ConnectionsDesktopTest, WithTheLocalAddressOffNothingListens) {
    writeDefaults({{"onboarding.completed", true}, {"connections.localAddress", false}});
    auto application = serve(httpEnvironment());
    ASSERT_NE(application, nullptr);
    EXPECT_TRUE(connect() != nullptr);
    EXPECT_FALSE(waitForDoor(10));
}

struct ConsentE2ECase {
    std::string name;
    std::vector<std::string> keys;
    bool authorized;
};

void PrintTo(const ConsentE2ECase& c, std::ostream* out) {
    *out << c.name;
}

class ConnectionsConsentTest : public ConnectionsDesktopTest,
                               public ::testing::WithParamInterface<ConsentE2ECase> {};

TEST_P(ConnectionsConsentTest, ApprovalModeAsksInTheConsentWindow) {
    writeDefaults({{"onboarding.completed", true},
                   {"connections.localAddress", true},
                   {"connections.auth", "approval"},
                   {"connections.invitingOther", true}});
    auto application = serve(httpEnvironment());
    ASSERT_NE(application, nullptr);
    ASSERT_TRUE(waitForDoor()) << application->error();
    const auto [clientID, poll] = startAuthorization();
    const auto window = waitForWindow("Connect to Quorvel\\?");
    ASSERT_TRUE(window) << application->error();
    EXPECT_EQ(place(*window).width, 400);
    screenshot("consent-" + GetParam().name);
    keys(*window, GetParam().keys);
    EXPECT_TRUE(waitForNoWindow("Connect to Quorvel\\?"));

    const std::string location = answeredLocation(poll);
    ASSERT_FALSE(location.empty());
    if (!GetParam().authorized) {
        EXPECT_THAT(location, HasSubstr("error=access_denied"));
        return;
    }
    const std::string accessToken = exchangeCode(location, clientID);
    ASSERT_FALSE(accessToken.empty());
    EXPECT_EQ(initialize(accessToken).status, 200);
}

INSTANTIATE_TEST_SUITE_P(Answers, ConnectionsConsentTest,
                         ::testing::Values(ConsentE2ECase{"authorized", {"shift+Tab", "space"}, true},
                                           ConsentE2ECase{"denied", {"Return"}, false}),
                         [](const ::testing::TestParamInfo<ConsentE2ECase>& info) {
                             return info.param.name;
                         });

// On a 1280 × 800 screen at scale 2 (640 × 400 points), a client whose name takes 183 wide letters asks to
// connect: the consent window, grown as its question wrapped, stands whole within the screen and clear of the
// status window, and Return answers it.
TEST_F(ConnectionsDesktopTest, AConsentWindowForALongNameFitsASmallScreenBesideTheStatusWindow) {
    writeDefaults({{"onboarding.completed", true},
                   {"connections.localAddress", true},
                   {"connections.auth", "approval"},
                   {"connections.invitingOther", true}});
    Environment variables = httpEnvironment();
    variables["QT_SCALE_FACTOR"] = "2";
    auto application = serve(variables);
    ASSERT_NE(application, nullptr);
    ASSERT_TRUE(waitForDoor()) << application->error();
    const auto status = waitForWindow("Quorvel status");
    ASSERT_TRUE(status);
    const auto [clientID, poll] = desktop::startAuthorization(port, longClientName());
    const auto consent = waitForWindow("Connect to Quorvel\\?");
    ASSERT_TRUE(consent) << application->error();
    // Once the screen holds still, the window has grown to its question and found its place.
    screenshot("consent-long-name-scale2");
    const WindowPlace at = place(*consent);
    const WindowPlace statusAt = place(*status);
    EXPECT_GE(at.x, 0);
    EXPECT_GE(at.y, 0);
    EXPECT_LE(at.x + at.width, 1280);
    EXPECT_LE(at.y + at.height, 800) << "the window runs " << at.y + at.height - 800 << " px past the screen";
    EXPECT_FALSE(at.x < statusAt.x + statusAt.width && statusAt.x < at.x + at.width &&
                 at.y < statusAt.y + statusAt.height && statusAt.y < at.y + at.height)
        << "the consent window covers the status window";
    keys(*consent, {"Return"});
    EXPECT_TRUE(waitForNoWindow("Connect to Quorvel\\?"));
    EXPECT_THAT(answeredLocation(poll), HasSubstr("error=access_denied"));
}

TEST_F(ConnectionsDesktopTest, APortTakenAtStartIsLoggedTheSocketServesAndThePaneTakesItOnceFree) {
    // Another program holds the port (Quorvel, started after, inherits nothing of it).
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 4), 0);

    writeDefaults({{"onboarding.completed", true}, {"connections.localAddress", true}});
    auto application = serve(httpEnvironment());
    ASSERT_NE(application, nullptr);
    ASSERT_TRUE(application->waitForError("http door did not open")) << application->error();
    EXPECT_THAT(application->error(), HasSubstr("port " + std::to_string(port)));
    auto bridge = connect();
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->request("tools/list")["result"]["tools"].size(), 27u);

    // The Connections pane says so on the local address's page, with the address off. Without the bridge's
    // session, nothing on the screen pulses.
    bridge.reset();
    const auto settings = openSettings();
    ASSERT_TRUE(settings) << application->error();
    ASSERT_TRUE(clickFor(*settings, 100, 152, 360, 230));
    ASSERT_TRUE(application->waitForError("info: settings section pane=connections")) << application->error();
    ASSERT_TRUE(clickFor(*settings, 360, 230, 1001, 80));
    screenshot("connections-port-taken");

    // The other program goes. The pane, shown again, tries the port afresh: the door opens and the pane no
    // longer says the port is taken.
    ::close(holder);
    ASSERT_TRUE(clickFor(*settings, 100, 118, 363, 108));
    ASSERT_TRUE(application->waitForError("info: settings section pane=assistants")) << application->error();
    ASSERT_TRUE(clickFor(*settings, 100, 152, 360, 230));
    ASSERT_TRUE(application->waitForError("info: settings section pane=connections", 2))
        << application->error();
    ASSERT_TRUE(application->waitForError("info: http door open")) << application->error();
    EXPECT_TRUE(waitForDoor()) << application->error();
    ASSERT_TRUE(clickFor(*settings, 360, 230, 1001, 80));
    screenshot("connections-port-freed");
}

TEST_F(ConnectionsDesktopTest, QuitWithTheDoorOpenWaitsOutNoLimit) {
    writeDefaults({{"onboarding.completed", true}, {"connections.localAddress", true}});
    auto application = serve(httpEnvironment());
    ASSERT_NE(application, nullptr);
    ASSERT_TRUE(waitForDoor()) << application->error();
    // A session stays open over HTTP while quitting: neither the door nor the sessions wait for it until
    // their limits, which the log would say.
    ASSERT_EQ(initialize(tokenSecret()).status, 200);
    const auto status = waitForWindow("Quorvel status");
    ASSERT_TRUE(status);
    keys(*status, {"ctrl+q"});
    EXPECT_EQ(application->waitForExit(std::chrono::seconds(10)), 0) << application->error();
    EXPECT_THAT(application->error(), HasSubstr("http door closed"));
    EXPECT_THAT(application->error(), Not(HasSubstr("at its limit")));
    EXPECT_THAT(application->error(), Not(HasSubstr("left behind")));
    EXPECT_FALSE(waitForDoor(1));
}

/// The settings window's Connections pane, opened from the panel's Settings.
class ConnectionsPaneDesktopTest : public ConnectionsDesktopTest {
public:
    /// Opens the panel from the status window, its Settings, and the Connections pane, whose list shows the
    /// local address's row; the settings window.
    std::optional<std::string> openConnections() {
        const auto settings = openSettings();
        if (settings && !clickFor(*settings, 100, connectionsRowY, localRowX, localRowY)) {
            ADD_FAILURE() << "the Connections pane did not show";
            return std::nullopt;
        }
        return settings;
    }
    /// Waits until the clipboard holds `text`; what it holds then.
    std::string waitForClipboard(const std::string& text) const {
        std::string held;
        for (int attempt = 0; attempt < 400 && held != text; ++attempt) {
            held = tool("xclip", {"-o", "-selection", "clipboard"});
            if (held != text) {
                ::poll(nullptr, 0, 50);
            }
        }
        return held;
    }
    static constexpr int connectionsRowY = 152;
    static constexpr int localRowX = 360;
    static constexpr int localRowY = 230;
    /// Inside a sheet's footer, where a report's or a question's buttons stand and the picker's rows do not.
    static constexpr int addedDoneX = 626;
    static constexpr int addedDoneY = 400;
    /// The picker's title, at the top of the tallest sheet: the shorter report that follows leaves it.
    static constexpr int pickerTitleX = 500;
    static constexpr int pickerTitleY = 176;
};

TEST_F(ConnectionsPaneDesktopTest, TheSwitchOpensTheAddressAndTheTokenIsRevealedCopiedAndIssuedAgain) {
    writeDefaults({{"onboarding.completed", true}});
    auto application = serve(httpEnvironment());
    ASSERT_NE(application, nullptr);
    const auto settings = openConnections();
    ASSERT_TRUE(settings) << application->error();
    screenshot("connections-direct");
    // Each click waits for what the next one needs: the page's switch, the token's Reveal and Copy.
    ASSERT_TRUE(clickFor(*settings, localRowX, localRowY, 1001, 80));
    screenshot("connections-local-off");
    EXPECT_FALSE(waitForDoor(1));

    // The page's switch opens the address at once; a request without the token is refused.
    ASSERT_TRUE(clickFor(*settings, 1001, 80, 973, 498));
    ASSERT_TRUE(waitForDoor()) << application->error();
    EXPECT_EQ(initialize(std::nullopt).status, 401);
    screenshot("connections-local-on");

    // Reveal, then Copy: exactly the token of the file, marked as a secret for clipboard managers.
    ASSERT_TRUE(clickFor(*settings, 973, 498, 978, 498));
    screenshot("connections-token-revealed");
    click(*settings, 978, 498);
    const std::string secret = tokenSecret();
    EXPECT_EQ(waitForClipboard(secret), secret);
    EXPECT_THAT(tool("xclip", {"-o", "-selection", "clipboard", "-t", "TARGETS"}),
                HasSubstr("x-kde-passwordManagerHint"));
    EXPECT_EQ(initialize(secret).status, 200);
    // Issue a new token, right under the token: the sheet asks first.
    ASSERT_TRUE(clickFor(*settings, 600, 517, 660, 413));
    screenshot("connections-reissuing");
    // Return answers nothing here; the confirmation does.
    keys(*settings, {"Return"});
    EXPECT_EQ(tokenSecret(), secret);
    click(*settings, 660, 413);
    std::string renewed;
    for (int attempt = 0; attempt < 100 && (renewed = tokenSecret()) == secret; ++attempt) {
        ::poll(nullptr, 0, 50);
    }
    ASSERT_NE(renewed, secret);
    EXPECT_EQ(initialize(secret).status, 401);
    EXPECT_EQ(initialize(renewed).status, 200);
    screenshot("connections-reissued");
}

TEST_F(ConnectionsPaneDesktopTest, AddWritesTheAssistantsConfigurationAndRevokingItsRowShutsItsTokenOut) {
    writeDefaults({{"onboarding.completed", true}, {"connections.localAddress", true}});
    // Cursor is found in the assistants' home.
    std::filesystem::create_directories(folder.file("assistant/.cursor"));
    auto application = serve(httpEnvironment());
    ASSERT_NE(application, nullptr);
    ASSERT_TRUE(waitForDoor()) << application->error();
    const auto settings = openConnections();
    ASSERT_TRUE(settings) << application->error();
    // "Add…" once the page shows it, the sheet's row once the sheet shows it.
    ASSERT_TRUE(clickFor(*settings, localRowX, localRowY, 975, 572));
    ASSERT_TRUE(clickFor(*settings, 975, 572, 490, 251)) << "no sheet over the pane";
    screenshot("connections-picking");

    // Cursor's configuration file gets the address and the token.
    const std::string picked = patch(*settings, pickerTitleX, pickerTitleY);
    click(*settings, 490, 251);
    const std::string file = folder.file("assistant/.cursor/mcp.json");
    // Written whole by a rename, on the application's pool: slow on a loaded machine.
    ASSERT_TRUE(headless::FileWatch::waitForContents(file, [](const std::string& text) {
        return !text.empty();
    })) << application->error();
    const std::string written = headless::FileWatch::read(file);
    const std::string secret = tokenSecret();
    EXPECT_THAT(written, HasSubstr("http://127.0.0.1:" + std::to_string(port) + "/mcp"));
    EXPECT_THAT(written, HasSubstr(secret));
    // The report of the setup comes once the work behind it is done; Return closes it.
    ASSERT_TRUE(waitForChange(*settings, pickerTitleX, pickerTitleY, picked)) << "no report of the setup";
    screenshot("connections-added");
    const std::string reported = patch(*settings, 986, 617);
    keys(*settings, {"Return"});
    ASSERT_TRUE(waitForChange(*settings, 986, 617, reported)) << "the report stayed";
    ASSERT_EQ(initialize(secret).status, 200);

    // Its row switched off asks first; Return revokes, and the shared token is issued anew.
    ASSERT_TRUE(clickFor(*settings, 986, 617, addedDoneX, addedDoneY)) << "no question before revoking";
    screenshot("connections-revoking");
    keys(*settings, {"Return"});
    std::string renewed;
    for (int attempt = 0; attempt < 100 && (renewed = tokenSecret()) == secret; ++attempt) {
        ::poll(nullptr, 0, 50);
    }
    EXPECT_NE(renewed, secret);
    EXPECT_EQ(initialize(secret).status, 401);
    screenshot("connections-rewritten");
}

TEST_F(ConnectionsPaneDesktopTest, RevokingAnApprovedConnectionEndsItsSessionsAndRefusesItsToken) {
    writeDefaults({{"onboarding.completed", true},
                   {"connections.localAddress", true},
                   {"connections.auth", "approval"},
                   {"connections.invitingOther", true}});
    auto application = serve(httpEnvironment());
    ASSERT_NE(application, nullptr);
    ASSERT_TRUE(waitForDoor()) << application->error();
    const auto [clientID, poll] = startAuthorization();
    const auto consent = waitForWindow("Connect to Quorvel\\?");
    ASSERT_TRUE(consent) << application->error();
    keys(*consent, {"shift+Tab", "space"});
    const std::string accessToken = exchangeCode(answeredLocation(poll), clientID);
    ASSERT_FALSE(accessToken.empty());
    const HttpAnswer opened = initialize(accessToken);
    ASSERT_EQ(opened.status, 200);
    const std::string session = opened.header("mcp-session-id");

    const auto settings = openConnections();
    ASSERT_TRUE(settings) << application->error();
    const std::string direct = patch(*settings, 960, 543);
    ASSERT_TRUE(clickFor(*settings, localRowX, localRowY, 1001, 80));
    // The added card is below the fold: the page scrolled to its end.
    const WindowPlace window = place(*settings);
    tool("xdotool", {"mousemove", std::to_string(window.x + 900), std::to_string(window.y + 500), "click",
                     "--repeat", "15", "5"});
    ASSERT_TRUE(waitForChange(*settings, 960, 543, direct));
    screenshot("connections-approved");

    ASSERT_TRUE(clickFor(*settings, 960, 543, addedDoneX, addedDoneY)) << "no question before revoking";
    screenshot("connections-approved-revoking");
    keys(*settings, {"Return"});
    EXPECT_TRUE(application->waitForError("http session ended by revoke")) << application->error();
    // Its report and its log line, as every revoke has.
    EXPECT_TRUE(application->waitForError("info: connection revoked connection=Probe credential=oauth-token"))
        << application->error();
    EXPECT_EQ(initialize(accessToken).status, 401);
    EXPECT_FALSE(session.empty());
    screenshot("connections-approved-revoked");
}

} // namespace
} // namespace quorvel::desktop
