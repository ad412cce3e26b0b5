/*
 * Exercises a Unix-domain socket server end to end: real clients connect to a socket file in a
 * scratch folder, and the checks read the answers, the session registry, the log text and the file
 * system. The fixture holds the log, folder and registry that a test's servers share, and its
 * makeServer ties these to a factory that records every session id asked for. Connections are
 * handled on other threads, so a test waits with eventually for a state that no answer has already
 * proved. Servers go through claim, start and stop, and the failing cases check both the error and
 * that the path was left as it was. Two tests fork a child that plays another user and are skipped
 * unless run as root. The last two tests cover the error texts without any server.
 */
#include "QuorvelApp/Socket/SocketServer.h"

#include "Platform/MainQueue/ManualMainQueue.h"
#include "Platform/System/LockFile.h"
#include "QuorvelApp/Sessions/SessionHost.h"
#include "QuorvelApp/Socket/SocketServerError.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/ScratchFolder.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"
#include "SocketTestSupport.h"
#include "Support/FileContents.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>

namespace quorvel {
namespace {

using namespace sockettests;
namespace fs = std::filesystem;

// Uses lstat, so a symbolic link is reported as a link and not as what it points to. A path that
// cannot be examined gives 0, which fails S_ISSOCK, so one check covers both existence and type.
mode_t fileTypeAndMode(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return 0;
    }
    return info.st_mode;
}

/// Sets the process's umask for the life of the object.
class UmaskScope {
public:
    // umask sets the new mask and returns the old one in a single call, which is the only way the
    // old one is learnt. The mask belongs to the whole process, so files made by other threads
    // during the scope are affected too.
    explicit UmaskScope(mode_t mask)
        : previous_(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous_); }

private:
    mode_t previous_;
};

/// Leaves a socket file at `path` that nobody listens on, as a crashed instance does.
void leaveStaleSocket(const std::string& path) {
    // bind creates the file and close does not remove it, so what remains is a socket file without
    // a listener; connecting to it gives ECONNREFUSED.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed, so the bytes after the copied path already end it; the path must be
    // shorter than sun_path for that to hold.
    std::memcpy(address.sun_path, path.data(), path.size());
    // A failed ASSERT here returns from this helper only; the calling test is marked failed but
    // runs on.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(S_ISSOCK(fileTypeAndMode(path)));
}

class SocketServerTest : public ::testing::Test {
protected:
    /// Session threads outlive the servers of a test; they use the fixture's log and factory until they log
    /// their end.
    ~SocketServerTest() override {
        // The destructor body runs before the members are destroyed, so the log, the mutex and the
        // id list are still there for sessions that are ending. The two counts are also equal at
        // 0, so a test without connections does not wait.
        eventually([this] { return log.count("bridge disconnected") == log.count("bridge connected"); });
    }

    /// A server whose sessions answer initialize and ping, each session made by its own server object.
    std::unique_ptr<SocketServer> makeServer(const std::string& path) {
        // The lambda captures the fixture, so a session may call it only while the fixture lives;
        // the wait in the destructor covers this. Each call returns a new Server, so sessions
        // share no protocol state through it.
        auto host = std::make_shared<SessionHost>(log.logger(), registry, [this](std::int64_t id) {
            {
                // Sessions can ask for their servers from different threads, so the push is
                // locked. The block ends the lock before the Server is built.
                std::lock_guard lock(mutex);
                requestedSessions.push_back(id);
            }
            return std::make_shared<mcp::Server>(mcp::ServerInfo{"Test Server", "1.0", std::nullopt},
                                                 mcp::ServerCapabilities{});
        });
        auto server = std::make_unique<SocketServer>(path, log.logger(), host);
        // A short pause between accept attempts lets the test that exhausts the descriptors see
        // its retries quickly.
        server->setAcceptRetryDelay(std::chrono::milliseconds(1));
        return server;
    }

    std::string socketPath() const { return folder.file("mcp.sock").string(); }

    /// The "fd" and "session" values logged with `message`, in order.
    std::vector<std::pair<std::string, std::string>> logged(const std::string& message) const {
        // The message becomes part of the regular expression, so it must not hold characters
        // special to one. With "bridge connected", a log line holding "bridge connected fd=7
        // session=1" yields the pair {"7", "1"}. The text and the expression are named locals
        // because the iterator refers to both while it runs.
        std::vector<std::pair<std::string, std::string>> found;
        const std::string text = log.text();
        const std::regex line(message + " fd=(\\d+) session=(\\d+)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator();
             ++it) {
            found.emplace_back((*it)[1].str(), (*it)[2].str());
        }
        return found;
    }

    testing::LogCapture log;
    testing::ScratchFolder folder;
    platform::ManualMainQueue mainQueue;
    // Its initialiser uses log and mainQueue, and members are built in declaration order, so it
    // must stay below them. It is also destroyed before them.
    std::shared_ptr<SessionRegistry> registry = std::make_shared<SessionRegistry>(log.logger(), mainQueue);
    std::mutex mutex;
    // Ids in the order the factory was asked for them; the factory adds to it under the mutex.
    std::vector<std::int64_t> requestedSessions;
};

TEST_F(SocketServerTest, ServesAConnectionAsOneSessionWhoseClientIsRecorded) {
    auto server = makeServer(socketPath());
    server->start();
    EXPECT_TRUE(server->isListening());
    EXPECT_NE(log.text().find("listening path=" + socketPath()), std::string::npos) << log.text();

    LineClient client(socketPath());
    ASSERT_TRUE(client.connected());
    // The answer arrives only after the session is running, so the registry can be read below
    // without waiting.
    const auto answer = client.initialize(1, "claude-code", "1.2.3");
    ASSERT_TRUE(answer.contains("result")) << answer.dump();
    EXPECT_EQ(answer["result"]["serverInfo"]["name"], "Test Server");

    const std::vector<Session> sessions = registry->sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].id, 1);
    EXPECT_FALSE(sessions[0].via.isHTTP());
    EXPECT_EQ(sessions[0].client, (ClientIdentity{"claude-code", "1.2.3"}));
    EXPECT_EQ(client.request(2, "ping")["result"], nlohmann::json::object());

    client.close();
    // Closing the client only starts the end of the session; its removal happens on another thread
    // and has to be waited for.
    ASSERT_TRUE(eventually([&] { return registry->sessions().empty(); }));
    // Exactly one entry shows that the connection asked for one server, under the same id the
    // registry showed.
    EXPECT_EQ(requestedSessions, std::vector<std::int64_t>{1});
}

TEST_F(SocketServerTest, AConnectionThatSaysNothingStillOpensAndClosesOneSession) {
    auto server = makeServer(socketPath());
    server->start();
    {
        // The inner block ends the client's life, which closes the connection before anything was
        // sent.
        LineClient first(socketPath());
        ASSERT_TRUE(first.connected());
    }
    ASSERT_TRUE(eventually([&] { return logged("bridge disconnected").size() == 1; })) << log.text();
    // Compares whole pairs, so both log lines must carry the same descriptor and the same session
    // number, and there must be one of each.
    EXPECT_EQ(logged("bridge connected"), logged("bridge disconnected"));
    EXPECT_EQ(logged("bridge connected").at(0).second, "1");
    EXPECT_TRUE(registry->sessions().empty());

    // Ids advance: the silent connection used one.
    LineClient second(socketPath());
    ASSERT_TRUE(second.connected());
    ASSERT_TRUE(eventually([&] { return registry->sessions().size() == 1; }));
    EXPECT_EQ(registry->sessions()[0].id, 2);
}

TEST_F(SocketServerTest, TwoConnectionsAreTwoIndependentSessions) {
    auto server = makeServer(socketPath());
    server->start();
    LineClient first(socketPath());
    // Waiting for the first session before opening the second connection fixes the order: entry 0
    // belongs to first and entry 1 to second. If both connected at once, the checks by index below
    // could meet them swapped.
    ASSERT_TRUE(eventually([&] { return registry->sessions().size() == 1; }));
    LineClient second(socketPath());
    ASSERT_TRUE(eventually([&] { return registry->sessions().size() == 2; }));
    // Only the distance between the ids matters here: if the first is n, the second must be n + 1,
    // and that one must remain once the first has closed.
    const std::int64_t n = registry->sessions()[0].id;
    EXPECT_EQ(registry->sessions()[1].id, n + 1);

    // The second is answered while the first has said nothing yet.
    ASSERT_TRUE(second.initialize(1, "second", "2")["result"].is_object());
    ASSERT_TRUE(first.initialize(1, "first", "1")["result"].is_object());
    EXPECT_EQ(registry->sessions()[0].client, (ClientIdentity{"first", "1"}));
    EXPECT_EQ(registry->sessions()[1].client, (ClientIdentity{"second", "2"}));

    first.close();
    ASSERT_TRUE(eventually([&] { return registry->sessions().size() == 1; }));
    EXPECT_EQ(registry->sessions()[0].id, n + 1);
    EXPECT_EQ(second.request(2, "ping")["result"], nlohmann::json::object());
}

TEST_F(SocketServerTest, ASessionWhoseServerCannotBeMadeIsLoggedClosedAndRemoved) {
    // Built directly rather than through makeServer, because this factory has to throw.
    SocketServer server(socketPath(), log.logger(),
                        std::make_shared<SessionHost>(log.logger(), registry,
                                                      [](std::int64_t) -> std::shared_ptr<mcp::Server> {
                                                          throw std::runtime_error("no services today");
                                                      }));
    server.start();
    LineClient client(socketPath());
    // Connecting succeeds even though no session can run, since the failure comes after the
    // connection is made. The client learns of it as an end of stream with no bytes before it.
    ASSERT_TRUE(client.connected());
    EXPECT_TRUE(seesEndWithoutData(client.fd()));
    // The disconnect line is still logged after the failure, which also keeps the two counts that
    // the fixture's destructor compares equal.
    ASSERT_TRUE(eventually([&] { return logged("bridge disconnected").size() == 1; }));
    EXPECT_NE(log.text().find("session failed error=\"no services today\""), std::string::npos) << log.text();
    EXPECT_TRUE(registry->sessions().empty());
}

TEST_F(SocketServerTest, ReplacesAStaleSocketFileAndBindsWithMode0600) {
    leaveStaleSocket(socketPath());
    auto server = makeServer(socketPath());
    {
        // Whatever the process's umask, the socket is the owner's alone.
        UmaskScope open(0);
        server->start();
    }
    const mode_t mode = fileTypeAndMode(socketPath());
    EXPECT_TRUE(S_ISSOCK(mode));
    // The mask 07777 drops the file type and keeps the permission bits: a socket's 0140600 becomes
    // 0600. With the umask at 0 nothing is taken away from the mode, so 0600 has to come from the
    // server itself.
    EXPECT_EQ(mode & 07777, 0600u);
    LineClient client(socketPath());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.request(1, "ping")["result"], nlohmann::json::object());
}

TEST_F(SocketServerTest, AnotherLiveInstanceKeepsItsSocket) {
    auto first = makeServer(socketPath());
    first->start();
    // Remembers the inode, because a socket file that was removed and bound again would look the
    // same by name, type and mode.
    struct stat before {};
    ::lstat(socketPath().c_str(), &before);

    auto second = makeServer(socketPath());
    try {
        second->start();
        FAIL() << "a second instance started";
    } catch (const SocketServerError& error) {
        EXPECT_EQ(error.kind(), SocketServerError::Case::alreadyRunning);
        EXPECT_STREQ(error.what(), ("another Quorvel instance already owns " + socketPath()).c_str());
    }
    EXPECT_FALSE(second->isListening());
    // Destroys the refused server before the file is examined, so its cleanup is tested as well:
    // it must not remove a socket that it does not own.
    second.reset();

    struct stat after {};
    ASSERT_EQ(::lstat(socketPath().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    // The first instance's probe connection and this one are both served.
    LineClient client(socketPath());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.request(1, "ping")["result"], nlohmann::json::object());
}

TEST_F(SocketServerTest, AClaimedSocketAnswersNobodyUntilItServes) {
    const std::string lock = platform::LockFile::pathFor(socketPath());
    auto server = makeServer(socketPath());
    // A claim binds the file and takes the lock but does not listen. Clients therefore find a
    // socket that refuses them with ECONNREFUSED, not a missing path, which would be ENOENT.
    server->claim();
    EXPECT_TRUE(S_ISSOCK(fileTypeAndMode(socketPath())));
    EXPECT_EQ(fileTypeAndMode(socketPath()) & 07777, 0600u);
    // The lock file holds the owner's process id and a newline.
    EXPECT_EQ(testing::fileContents(lock), std::to_string(::getpid()) + "\n");
    EXPECT_FALSE(server->isListening());
    LineClient early(socketPath());
    EXPECT_FALSE(early.connected());
    EXPECT_EQ(early.connectErrno(), ECONNREFUSED);

    server->start();
    LineClient client(socketPath());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.request(1, "ping")["result"], nlohmann::json::object());
}

TEST_F(SocketServerTest, AClaimGivenUpRemovesTheFileAndLetsTheLockGo) {
    const std::string lock = platform::LockFile::pathFor(socketPath());
    auto server = makeServer(socketPath());
    server->claim();
    server->stop();
    // symlink_status does not follow links, so even a dangling link left at the path would count
    // as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath())));
    // Giving up the claim empties the lock file, so it no longer names this process as the owner.
    EXPECT_EQ(testing::fileContents(lock), "");
    EXPECT_EQ(log.text().find("listening"), std::string::npos) << log.text();

    // A second server on the same path proves that the lock itself was released, not just its text
    // cleared.
    auto next = makeServer(socketPath());
    next->start();
    LineClient client(socketPath());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.request(1, "ping")["result"], nlohmann::json::object());
}

/// A copy that holds the lock and neither serves nor lets go (stopped, or hung) is named once the wait is
/// over; nothing of the socket is touched.
TEST_F(SocketServerTest, AHolderThatNeitherServesNorLetsGoIsNamedWhenTheWaitEnds) {
    const std::string lock = platform::LockFile::pathFor(socketPath());
    // With a stale socket at the path, the later check can show that a waiting server does not
    // remove it while someone else holds the lock.
    leaveStaleSocket(socketPath());
    // The test process itself plays the other copy, which is why the expected owner below is its
    // own process id.
    platform::LockFile::Taking holder = platform::LockFile::take(lock);
    ASSERT_EQ(holder.outcome, platform::LockFile::Taking::Outcome::taken);
    auto server = makeServer(socketPath());
    // Bounds the wait inside claim, and the same figure comes back in the message as "50 ms".
    server->setLockWait(std::chrono::milliseconds(50));
    try {
        server->claim();
        FAIL() << "claimed a socket whose lock another copy holds";
    } catch (const SocketServerError& error) {
        EXPECT_EQ(error.kind(), SocketServerError::Case::notServing);
        EXPECT_EQ(error.owner(), ::getpid());
        const std::string pid = std::to_string(::getpid());
        EXPECT_EQ(std::string(error.what()), "another Quorvel (process " + pid + ") holds the lock of " +
                                                 socketPath() +
                                                 " but has not served it for 50 ms; stop it with \"kill " +
                                                 pid + "\", or give this one another QUORVEL_SOCKET");
    }
    EXPECT_NE(log.text().find("waiting for it to serve or let go path=" + socketPath() +
                              " pid=" + std::to_string(::getpid())),
              std::string::npos)
        << log.text();
    EXPECT_TRUE(S_ISSOCK(fileTypeAndMode(socketPath())));
    // The lock file still names the holder: the failed claim neither emptied nor rewrote it.
    EXPECT_EQ(testing::fileContents(lock), std::to_string(::getpid()) + "\n");
    // The lock is held until here so that every check above sees it taken.
    platform::LockFile::emptyAndUnlock(holder.held);
}

TEST_F(SocketServerTest, SomethingOtherThanASocketAtThePathIsLeftAloneAndRefused) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    // The order matters: a case's index makes its file name, and the check after the loop reads
    // "taken-0" as the regular file. In the last case the link leads to a real socket, so a server
    // that followed links would wrongly accept it.
    const Case cases[] = {
        {"regular file", [](const std::string& path) { std::ofstream(path) << "precious"; }},
        {"folder", [](const std::string& path) { fs::create_directory(path); }},
        {"symbolic link to a socket",
         [this](const std::string& path) {
             const std::string target = folder.file("target.sock").string();
             leaveStaleSocket(target);
             fs::create_symlink(target, path);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Subtracting the array from the element's address gives its index, so the paths are
        // taken-0, taken-1 and taken-2 and no case meets what another left behind.
        const std::string path = folder.file(std::string("taken-") + std::to_string(&c - cases)).string();
        c.make(path);
        const mode_t modeBefore = fileTypeAndMode(path);
        auto server = makeServer(path);
        try {
            server->start();
            FAIL() << "started over a " << c.name;
        } catch (const SocketServerError& error) {
            EXPECT_EQ(error.kind(), SocketServerError::Case::notASocket);
            EXPECT_EQ(error.path(), path);
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        }
        EXPECT_FALSE(server->isListening());
        // Comparing type and mode by lstat shows that a link is still a link and a folder still a
        // folder. The contents of the file and the target of the link are checked after the loop.
        EXPECT_EQ(fileTypeAndMode(path), modeBefore);
    }
    std::ifstream file(folder.file("taken-0"));
    std::string contents;
    std::getline(file, contents);
    EXPECT_EQ(contents, "precious");
    EXPECT_TRUE(S_ISSOCK(fileTypeAndMode(folder.file("target.sock").string())));
}

TEST_F(SocketServerTest, APathFillingTheAddressBindsAndOneByteMoreIsRefused) {
    // sun_path has 108 bytes on Linux and one is kept for the terminating zero, which leaves 107.
    const std::size_t limit = sizeof(sockaddr_un{}.sun_path) - 1;
    ASSERT_EQ(limit, 107u);
    const std::string base = folder.path().string() + "/";
    // Pads the file name until the whole path has the wanted length: with a base of 30 bytes, 77
    // letters make 107 and 78 make 108. The base must be shorter than the limit, or the unsigned
    // subtraction wraps round.
    const std::string longest = base + std::string(limit - base.size(), 'a');
    const std::string tooLong = base + std::string(limit + 1 - base.size(), 'b');
    ASSERT_EQ(longest.size(), 107u);

    auto fits = makeServer(longest);
    fits->start();
    LineClient client(longest);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.request(1, "ping")["result"], nlohmann::json::object());

    auto refused = makeServer(tooLong);
    try {
        refused->start();
        FAIL() << "a 108-byte path was bound";
    } catch (const SocketServerError& error) {
        EXPECT_EQ(error.kind(), SocketServerError::Case::pathTooLong);
        EXPECT_STREQ(error.what(), ("The socket path is too long: a Unix socket path may have at most 107 "
                                    "bytes, and this one has 108. Set "
                                    "QUORVEL_SOCKET to a shorter absolute path. The path: " +
                                    tooLong)
                                       .c_str());
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(tooLong)));
}

TEST_F(SocketServerTest, APathTooLongIsRefusedBeforeItsFolderIsMade) {
    const fs::path missing = folder.file("missing");
    // The file name alone has 120 characters, so the path is over 107 bytes wherever the scratch
    // folder lies. The missing parent shows the order of steps: were the folder made before the
    // length was checked, it would exist afterwards.
    const std::string tooLong = (missing / std::string(120, 's')).string();
    auto refused = makeServer(tooLong);
    try {
        refused->start();
        FAIL() << "a path over the limit was bound";
    } catch (const SocketServerError& error) {
        EXPECT_EQ(error.kind(), SocketServerError::Case::pathTooLong);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(missing)));
}

TEST_F(SocketServerTest, CreatesMissingFoldersForTheOwnerOnlyAndLeavesExistingOnesAsTheyAre) {
    const fs::path existing = folder.file("shared");
    fs::create_directory(existing);
    // Sets the mode outright, since the one create_directory gives depends on the umask of the
    // run.
    fs::permissions(existing, fs::perms(0755), fs::perm_options::replace);
    const std::string path = (existing / "Quorvel" / "inner" / "mcp.sock").string();
    auto server = makeServer(path);
    {
        // A umask of 0 removes no bits, so the 0700 found on both new folders must have been asked
        // for by the server.
        UmaskScope open(0);
        server->start();
    }
    EXPECT_EQ(fileTypeAndMode((existing / "Quorvel").string()) & 07777, 0700u);
    EXPECT_EQ(fileTypeAndMode((existing / "Quorvel" / "inner").string()) & 07777, 0700u);
    EXPECT_EQ(fileTypeAndMode(existing.string()) & 07777, 0755u);
    EXPECT_TRUE(S_ISSOCK(fileTypeAndMode(path)));
}

TEST_F(SocketServerTest, AFolderThatCannotBeMadeIsAStartFailure) {
    std::ofstream(folder.file("plain")) << "a file";
    // A file in the way below the folder, and a file where the folder itself should be.
    for (const char* relative : {"plain/sub/mcp.sock", "plain/mcp.sock"}) {
        SCOPED_TRACE(relative);
        auto server = makeServer(folder.file(relative).string());
        try {
            server->start();
            FAIL() << "started";
        } catch (const fs::filesystem_error& error) {
            // This failure arrives as a filesystem_error and not as a SocketServerError; any other
            // exception would escape the handler and fail the test.
            EXPECT_NE(std::string(error.what()).find("could not create the socket's folder"),
                      std::string::npos)
                << error.what();
        }
        EXPECT_FALSE(server->isListening());
    }
}

TEST_F(SocketServerTest, StopClosesTheListenerRemovesTheFileAndEndsTheConnectionsQuietly) {
    auto server = makeServer(socketPath());
    server->start();
    LineClient early(socketPath());
    // Waits until the connection has become a session. Without this, stop could come while it is
    // still queued, and its end would say nothing about sessions.
    ASSERT_TRUE(eventually([&] { return registry->sessions().size() == 1; }));

    server->stop();
    EXPECT_FALSE(server->isListening());
    EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath())));
    LineClient late(socketPath());
    EXPECT_FALSE(late.connected());
    // ENOENT shows that the file is gone; a file left without a listener would give ECONNREFUSED.
    EXPECT_EQ(late.connectErrno(), ENOENT);

    // The connection accepted before ends, and its session with it.
    EXPECT_TRUE(seesEndWithoutData(early.fd()));
    ASSERT_TRUE(eventually([&] { return registry->sessions().empty(); }));
    // A second stop must do no harm, and the log checks below cover it too.
    server->stop();
    // An orderly stop says nothing that reads like an error.
    EXPECT_EQ(log.text().find(" error: "), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("errno"), std::string::npos) << log.text();

    // The same path serves again after a restart.
    auto again = makeServer(socketPath());
    again->start();
    LineClient next(socketPath());
    ASSERT_TRUE(next.connected());
    EXPECT_EQ(next.request(1, "ping")["result"], nlohmann::json::object());
}

TEST_F(SocketServerTest, ATransientAcceptFailureIsRetried) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers probe memory through a pipe before their checks; with no descriptor left they take valid
    // objects for bad ones and stop the program.
    GTEST_SKIP() << "exhausting descriptors misleads the sanitizers' own checks";
#endif
    auto server = makeServer(socketPath());
    server->start();
    // The client's descriptor is made first: while the process has none left, only accept can fail.
    LineClient waiting;
    {
        // Holds the process's descriptors until the block ends, so accept has none to give a new
        // connection.
        DescriptorExhaustion exhaustion;
        ASSERT_TRUE(exhaustion.exhausted());
        // The kernel completes a connection to a listening socket from its queue, so this succeeds
        // although the server cannot accept it yet.
        ASSERT_TRUE(waiting.connectTo(socketPath()));
        // Errno 24 is EMFILE on Linux: the process has no descriptor left.
        ASSERT_TRUE(eventually([&] { return log.count("accept failed; retrying errno=24") > 0; }))
            << log.text();
    }
    // The loop goes on once descriptors are free again.
    LineClient later(socketPath());
    EXPECT_EQ(later.request(1, "ping")["result"], nlohmann::json::object());
    // With a retry every millisecond, accept can fail many times while the descriptors are gone,
    // yet the whole run must leave a single line.
    EXPECT_EQ(log.count("accept failed; retrying"), 1u) << "one line for a run of failures";
}

TEST_F(SocketServerTest, APeerOfAnotherUserIsRefused) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "connecting as another user needs root";
    }
    constexpr uid_t nobody = 65534;
    auto server = makeServer(socketPath());
    server->start();
    // Open the way to the socket so that only the peer check stands between the other user and the session.
    fs::permissions(folder.path(), fs::perms(0711), fs::perm_options::replace);
    fs::permissions(socketPath(), fs::perms(0666), fs::perm_options::replace);

    // Filled in before the fork, so the child need not build a string. The server's threads do not
    // exist in the child, and a lock one of them held, such as the allocator's, would stay locked
    // there.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath().data(), socketPath().size());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves only through _exit, so it runs none of the fixture's destructors and cannot
    // remove the parent's socket. If it hangs, the alarm kills it after 20 seconds, and WIFEXITED
    // is then false in the parent.
    if (child == 0) {
        ::alarm(20);
        // The group must change first: once setuid has given up root, the process may no longer
        // change its group.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
            ::_exit(10);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::_exit(11);
        }
        // The size less one leaves out the string's terminating zero. MSG_NOSIGNAL matters because
        // the server may have closed already, and SIGPIPE would then kill the child before it
        // could report.
        const char ping[] = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n";
        (void)::send(fd, ping, sizeof ping - 1, MSG_NOSIGNAL);
        // An end of stream or a read error counts as refused and gives 0; a single byte received
        // means the server answered and gives 12.
        char byte;
        ::_exit(::read(fd, &byte, 1) <= 0 ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the other user's connection was not closed";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no setuid, 11: no connect, 12: answered";
    EXPECT_NE(log.text().find("peer refused fd="), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("uid=65534"), std::string::npos) << log.text();
    // The refusal comes before the session factory is called, so no id was asked for.
    EXPECT_TRUE(requestedSessions.empty());

    // The same user is still served, and the refused peer used no session id.
    LineClient own(socketPath());
    ASSERT_TRUE(own.connected());
    EXPECT_EQ(own.request(1, "ping")["result"], nlohmann::json::object());
    EXPECT_EQ(registry->sessions().at(0).id, 1);
}

TEST_F(SocketServerTest, ASocketServedByAnotherUserDoesNotCountAsAnotherInstance) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "serving a socket as another user needs root";
    }
    constexpr uid_t nobody = 65534;
    // A folder the other user may create its socket in, as a shared folder would be.
    const fs::path shared = folder.file("shared");
    fs::create_directory(shared);
    fs::permissions(folder.path(), fs::perms(0711), fs::perm_options::replace);
    fs::permissions(shared, fs::perms(0777), fs::perm_options::replace);
    const std::string path = (shared / "mcp.sock").string();

    // The child writes one byte once it is listening, so the parent does not start its server
    // before the other user's socket is live.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(20);
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
            ::_exit(10);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 8) != 0) {
            ::_exit(11);
        }
        (void)::write(ready[1], "x", 1);
        // Keeps listening (without accepting) until killed.
        for (;;) {
            ::pause();
        }
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own writing end, so if the child exits early the read returns 0
    // and the test fails instead of blocking.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the other user's listener did not start";
    ::close(ready[0]);

    auto server = makeServer(path);
    // The child is still listening at this point and is killed only afterwards, so the server
    // meets a live socket and not a stale one.
    EXPECT_NO_THROW(server->start());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(server->isListening());
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    // The owner tells whose file it is: the path was bound anew by this process, not merely left
    // in place.
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_NE(log.text().find("replacing a socket served by another user"), std::string::npos) << log.text();
    LineClient client(path);
    EXPECT_EQ(client.request(1, "ping")["result"], nlohmann::json::object());
}

TEST(SocketServerErrorTest, Descriptions) {
    // The byte count comes from the path given: "/p" has 2 bytes, and the text says so even though
    // 2 is within the limit.
    EXPECT_STREQ(SocketServerError::pathTooLong("/p").what(),
                 "The socket path is too long: a Unix socket path may have at most 107 bytes, and this one "
                 "has 2. Set QUORVEL_SOCKET to a shorter "
                 "absolute path. The path: /p");
    EXPECT_STREQ(SocketServerError::alreadyRunning("/p").what(), "another Quorvel instance already owns /p");
    // Without a known owner the text names no process and gives no kill command. A wait of one
    // second is written in the singular; the next test has 10 seconds in the plural.
    EXPECT_STREQ(
        SocketServerError::notServing("/p", std::nullopt, std::chrono::seconds(1)).what(),
        "another Quorvel holds the lock of /p but has not served it for 1 second; stop it, or give this "
        "one another QUORVEL_SOCKET");
    EXPECT_STREQ(SocketServerError::systemCall("bind", 98).what(), "bind failed: errno 98");
    EXPECT_EQ(SocketServerError::systemCall("listen", 22).call(), "listen");
    EXPECT_EQ(SocketServerError::systemCall("listen", 22).errorNumber(), 22);
}

TEST(SocketServerErrorTest, ACopyThatHoldsTheSocketStoppedIsSaidToBeStoppedWithHowToContinueOrEndIt) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child only has to exist and be stoppable, so it sleeps until it is killed at the end.
    // SIGKILL works on a stopped process too, so it need not be continued first.
    if (child == 0) {
        for (;;) {
            ::pause();
        }
    }
    const std::string pid = std::to_string(child);
    const SocketServerError running = SocketServerError::alreadyRunning("/p", child);
    // An owner that is running adds nothing to the text: the advice is empty and the process id is
    // not mentioned, although it was given.
    EXPECT_FALSE(running.ownerStopped());
    EXPECT_EQ(running.stoppedAdvice(), "");
    EXPECT_STREQ(running.what(), "another Quorvel instance already owns /p");

    int status = 0;
    ::kill(child, SIGSTOP);
    // A stop signal takes effect asynchronously. WUNTRACED makes waitpid return when the child
    // stops and not only when it ends, so the next error is made with the child surely stopped.
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    const SocketServerError stopped = SocketServerError::alreadyRunning("/p", child);
    EXPECT_TRUE(stopped.ownerStopped());
    const std::string advice = "continue it with kill -CONT " + pid + ", or end it with kill " + pid;
    EXPECT_EQ(stopped.stoppedAdvice(), advice);
    EXPECT_EQ(std::string(stopped.what()),
              "another Quorvel instance already owns /p, but it is stopped (process " + pid + "): " + advice);
    // Both kinds of error carry the same advice, but this one goes on to offer a different socket
    // as a way out.
    EXPECT_EQ(std::string(SocketServerError::notServing("/p", child, std::chrono::seconds(10)).what()),
              "another Quorvel (process " + pid +
                  ") holds the lock of /p but has not served it for 10 seconds: it is stopped; " + advice +
                  ", or give this one another QUORVEL_SOCKET");
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
}

} // namespace
} // namespace quorvel
