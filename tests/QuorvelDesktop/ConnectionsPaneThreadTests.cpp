// The Connections pane's model on the real main queue and the real pool: the assistants' commands run while
// the GUI thread goes on turning its event loop.

#include "ConnectionsPaneFixture.h"
#include "DesktopTestSupport.h"

#include "QuorvelApp/Assistants/SystemAssistantEffects.h"
#include "QuorvelDesktop/Platform/QtMainQueue.h"
#include "QuorvelDesktop/Views/BackgroundWork.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::desktoptests {
namespace {

/// A pane whose endpoint-token connection belongs to Claude Code, whose "claude" command is a script that
/// marks that it started and then waits until the test writes a line into a fifo.
class ConnectionsPaneThreadTest : public ::testing::Test {
public:
    ConnectionsPaneThreadTest() {
        application();
        const std::string bin = folder.file("bin");
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(folder.file("home"));
        release = folder.file("release");
        EXPECT_EQ(::mkfifo(release.c_str(), 0600), 0);
        // Held open for reading and writing, so the script's open never waits and its read waits for a line.
        releaseFd = ::open(release.c_str(), O_RDWR | O_CLOEXEC);
        folder.write("bin/claude",
                     "#!/bin/sh\ntouch '" + folder.file("started") + "'\nread line < '" + release + "'\n",
                     0700);

        SystemAssistantEffects::Options options;
        options.home = folder.file("home");
        options.variable = [bin](std::string_view name) -> std::optional<std::string> {
            return name == "PATH" ? std::optional<std::string>(bin) : std::nullopt;
        };
        AssistantLauncher::Parts parts;
        parts.effects = std::make_shared<SystemAssistantEffects>(options);
        parts.home = folder.file("home");
        parts.configHome = folder.file("home/.config");
        parts.pipePath = "/opt/quorvel/bin/quorvel-mcp";
        parts.httpURL = "http://127.0.0.1:45123/mcp";
        parts.displayHome = folder.file("home");
        parts.accessKeys = [this]() -> AccessKeyRegistry* {
            return endpoint && endpoint->endpoint() ? &endpoint->endpoint()->keys() : nullptr;
        };
        DesktopHTTPEndpoint::Parts endpointParts = fakeRunEndpointParts(
            folder, 45123, folder.file("q.sock"), defaults, [this](HTTPDoorServer::Options) { return door; });
        endpointParts.launcher = std::make_shared<AssistantLauncher>(parts);
        endpoint = std::make_unique<DesktopHTTPEndpoint>(log.logger(), queue, endpointParts);
        endpoint->start();
        model = std::make_unique<ConnectionsPaneModel>(endpoint->launcher(),
                                                       endpoint->paneSources([this] { return &sessions; }),
                                                       defaults, queue, clipboard, pool);
        model->setCallbacks(endpoint->paneCallbacks([] {}));
        model->refresh();
    }
    ~ConnectionsPaneThreadTest() override {
        releaseCommand();
        pool.stop();
        ::close(releaseFd);
    }

    void releaseCommand() {
        if (!released) {
            released = true;
            EXPECT_EQ(::write(releaseFd, "go\n", 3), 3);
        }
    }
    /// Serves the event loop once through: a timer started now fires.
    static bool loopTurns() {
        QEventLoop loop;
        bool fired = false;
        QTimer::singleShot(0, &loop, [&] {
            fired = true;
            loop.quit();
        });
        loop.exec();
        return fired;
    }

    ::quorvel::testing::TemporaryFolder folder;
    std::string release;
    int releaseFd = -1;
    bool released = false;
    ::quorvel::testing::LogCapture log;
    QtMainQueue queue;
    PoolBackgroundWork pool;
    std::shared_ptr<platform::InMemoryUserDefaults> defaults =
        std::make_shared<platform::InMemoryUserDefaults>();
    platform::RecordingClipboard clipboard;
    SessionRegistry sessions{log.logger(), queue};
    std::shared_ptr<ConnectionsFakeDoor> door = std::make_shared<ConnectionsFakeDoor>();
    std::unique_ptr<DesktopHTTPEndpoint> endpoint;
    std::unique_ptr<ConnectionsPaneModel> model;
};

TEST_F(ConnectionsPaneThreadTest, AReissueReturnsAtOnceWhileTheAssistantsCommandRunsAndReportsWhenItEnds) {
    HTTPEndpoint& http = *endpoint->endpoint();
    http.keys().record(ConnectionName::assistant(Assistant::claudeCode), CredentialKind::endpointToken,
                       AccessKey{http.tokens().cached()->secret});
    model->openReissue();

    model->reissueToken();
    // The command has started and waits; the call has returned and the window's loop goes on.
    ASSERT_TRUE(folder.waitForEntry("started"));
    EXPECT_TRUE(model->isRewriting());
    EXPECT_TRUE(loopTurns());
    EXPECT_TRUE(model->isRewriting());
    ASSERT_TRUE(model->sheet());
    EXPECT_EQ(model->sheet()->kind, SheetKind::reissuing);
    // A second press while it runs does nothing.
    const std::string issued = http.tokens().cached()->secret;
    model->reissueToken();
    EXPECT_EQ(http.tokens().cached()->secret, issued);

    releaseCommand();
    ASSERT_TRUE(processEventsUntil([this] { return !model->isRewriting(); }));
    ASSERT_TRUE(model->sheet());
    EXPECT_EQ(model->sheet()->kind, SheetKind::rewritten);
    EXPECT_TRUE(model->sheet()->reissued);
    EXPECT_EQ(model->sheet()->rewritten, std::vector<std::string>{"Claude Code"});
    EXPECT_TRUE(model->sheet()->missed.empty());
}

TEST_F(ConnectionsPaneThreadTest, AnOutcomeForAModelThatIsGoneIsDropped) {
    HTTPEndpoint& http = *endpoint->endpoint();
    http.keys().record(ConnectionName::assistant(Assistant::claudeCode), CredentialKind::endpointToken,
                       AccessKey{http.tokens().cached()->secret});
    model->reissueToken();
    ASSERT_TRUE(folder.waitForEntry("started"));
    model.reset();
    releaseCommand();
    pool.stop();
    // The outcome's delivery is posted; it finds no model and does nothing.
    EXPECT_TRUE(loopTurns());
}

} // namespace
} // namespace quorvel::desktoptests
