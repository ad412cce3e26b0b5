// Both programs' command lines as a newcomer meets them: --help, --version, an unknown argument, a
// QUORVEL_SOCKET that is not absolute, and a bridge whose Quorvel is missing.

#include "HeadlessTest.h"
#include "LogLines.h"
#include "Platform/Process/ProcessRunner.h"
#include "QuorvelCore/Tools/AppVersion.h"
#include "Support/FileContents.h"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace quorvel::headless {
namespace {

using ::testing::ContainsRegex;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Fixture for tests that run a built program to its end and judge it from outside: its exit
// status, its two output streams and the files it leaves in the test's folder.
class CommandLineTest : public HeadlessTest {
protected:
    // Starts `program` once and returns when it has ended or run out of time. Leaving `input` out
    // keeps the request's standard input unset, which is a different value from the empty string
    // some tests pass.
    platform::ProcessResult run(const std::string& program, std::vector<std::string> arguments,
                                const Environment& variables,
                                std::optional<std::string> input = std::nullopt) const {
        platform::ProcessRequest request;
        request.executable = program;
        request.arguments = std::move(arguments);
        request.standardInput = std::move(input);
        // Each pair becomes one NAME=value entry. An empty value still makes an entry, such as
        // "QUORVEL_SOCKET=", so a variable that is set but empty reaches the program; the rows
        // with an empty path depend on this.
        std::vector<std::string> entries;
        for (const auto& [name, value] : variables) {
            entries.push_back(name + "=" + value);
        }
        request.environment = entries;
        // Well past anything these take; a program that waits on its input or a launch runs into it.
        request.timeout = std::chrono::seconds(60); // a bound for a hung program; sanitized starts are slow
        return platform::ProcessRunner::run(request);
    }

    /// The log a bridge's launch of Quorvel creates: its absence shows that nothing was started.
    std::string launchLog() const { return folder.file("data/Quorvel/Quorvel.log"); }

    // What differs between the two programs in otherwise equal checks. `name` is also the word
    // each program puts before its version and its error messages, so the expected texts are built
    // from it.
    struct Program {
        std::string name;
        std::string path;
        std::string helpStart;
    };
    // The tests loop over this list to hold both programs to the same rules; a failure message
    // carries the name to tell which one broke them.
    std::vector<Program> programs() const {
        return {{"Quorvel", QUORVEL_APP_PATH, "Usage: Quorvel [--help | --version]\n"},
                {"quorvel-mcp", bridgePath, "Usage: quorvel-mcp [--help | --version]\n"}};
    }
};

TEST_F(CommandLineTest, HelpAndVersionAnswerOnStandardOutputAndStartNothing) {
    // The closing newline makes this a complete message line, so a bridge that did start relaying
    // would have something to act on and would give itself away.
    const std::string initialize = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"
                                   "\n";
    for (const Program& program : programs()) {
        for (const std::vector<std::string>& arguments :
             std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"--version"}}) {
            // A headless environment, and input waiting: neither makes the program serve or relay.
            const platform::ProcessResult result = run(program.path, arguments, environment(), initialize);
            EXPECT_TRUE(result.succeeded())
                << program.name << " " << arguments[0] << ": " << result.standardError;
            EXPECT_EQ(result.standardError, "") << program.name << " " << arguments[0];
            // The version line is compared whole, while help is checked only by its first line and
            // one variable it must mention, so the rest of its wording can change freely.
            if (arguments[0] == "--version") {
                EXPECT_EQ(result.standardOutput, program.name + " " + AppVersion::current() + "\n");
            } else {
                EXPECT_THAT(result.standardOutput, StartsWith(program.helpStart)) << program.name;
                EXPECT_THAT(result.standardOutput, HasSubstr("QUORVEL_SOCKET")) << program.name;
            }
        }
    }
    // Looked at once after all six runs, since a socket or log left behind by one of them would
    // still be there.
    EXPECT_FALSE(std::filesystem::exists(socketPath));
    EXPECT_FALSE(std::filesystem::exists(launchLog()));

    // These words are expected of the application's help alone, so this check stands outside the
    // loop over both programs.
    const platform::ProcessResult help = run(QUORVEL_APP_PATH, {"--help"}, environment());
    for (const char* word :
         {"assistants list", "QUORVEL_HEADLESS", "QUORVEL_GRANTS_FILE", "XDG_CONFIG_HOME"}) {
        EXPECT_THAT(help.standardOutput, HasSubstr(word));
    }
}

// The bridge appends a started Quorvel's output to the data folder's log (`launchLog`), wherever the socket
// is: both helps name that file, and neither puts the log beside the socket.
TEST_F(CommandLineTest, BothHelpsNameTheLogInTheDataFolder) {
    for (const Program& program : programs()) {
        const std::string help = run(program.path, {"--help"}, environment()).standardOutput;
        EXPECT_THAT(help, HasSubstr("$XDG_DATA_HOME/Quorvel/Quorvel.log")) << program.name;
        EXPECT_THAT(help, HasSubstr("~/.local/share/Quorvel/Quorvel.log")) << program.name;
        // The pattern matches when "beside" follows "log" with no full stop between them, as in
        // "Quorvel.log beside the socket". A "beside" in a later sentence is allowed.
        EXPECT_THAT(help, Not(ContainsRegex("log[^.]*beside"))) << program.name;
    }
}

TEST_F(CommandLineTest, AnUnknownArgumentIsRefusedWithOneLineAndStatusTwo) {
    // An assistant's entry may carry arguments: the bridge also answers the `initialize` that waits with why.
    const std::string initialize = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"
                                   "\n";
    for (const Program& program : programs()) {
        // The last two lists begin with an option that is valid alone, so they show that a good
        // first argument does not excuse a second one.
        for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
                 {"--frobnicate"}, {"serve"}, {"--help", "--version"}, {"--version", "extra"}}) {
            const platform::ProcessResult result = run(program.path, arguments, environment(), initialize);
            // With two arguments the second is the one named: {"--version", "extra"} is refused
            // for "extra", and {"--help", "--version"} for "--version".
            const std::string refused = arguments.size() == 1 ? arguments[0] : arguments[1];
            // Checked apart from the status, so that a program cut off at the time limit is not
            // mistaken for one that refused by itself.
            EXPECT_TRUE(result.exited && !result.stopped) << program.name << " " << refused;
            EXPECT_EQ(result.exitStatus, 2) << program.name << " " << refused;
            // One sentence serves both channels. For "serve" given to the bridge it reads: unknown
            // argument "serve"; usage: quorvel-mcp [--help | --version]. Standard error adds the
            // program's name in front, the JSON-RPC error does not.
            const std::string sentence =
                "unknown argument \"" + refused + "\"; usage: " + program.name + " [--help | --version]";
            EXPECT_EQ(result.standardError, program.name + ": " + sentence + "\n");
            // Only the bridge speaks JSON-RPC on standard output. Parsing the whole output also
            // proves that it holds a single reply, since text after the first value would make the
            // parse throw. -32603 is JSON-RPC's code for an internal error, and the id repeats the
            // request's.
            if (program.name == "Quorvel") {
                EXPECT_EQ(result.standardOutput, "");
            } else {
                EXPECT_EQ(nlohmann::json::parse(result.standardOutput),
                          nlohmann::json({{"jsonrpc", "2.0"},
                                          {"id", 1},
                                          {"error", {{"code", -32603}, {"message", sentence}}}}))
                    << refused;
            }
        }
    }
    EXPECT_FALSE(std::filesystem::exists(socketPath));
    EXPECT_FALSE(std::filesystem::exists(launchLog()));
}

TEST_F(CommandLineTest, ASocketPathThatIsNotAbsoluteIsRefusedByBothPrograms) {
    // The advice for a path starting with ~ must show this folder written out, so the programs
    // have to see it as their home.
    const std::string home = folder.file("home");
    struct Row {
        std::string value;
        std::string advice;
    };
    // Only the ~ value can be turned into a concrete example, by putting the home folder in place
    // of the ~. A relative or empty value has no such base, so its advice just says how a path
    // must begin.
    const Row rows[] = {
        {"~/.local/share/Quorvel/mcp.sock", ", e.g. " + home + "/.local/share/Quorvel/mcp.sock"},
        {"rel/mcp.sock", ", beginning with /"},
        {"", ", beginning with /"},
    };
    for (const Program& program : programs()) {
        for (const Row& row : rows) {
            // A new copy for each run, so one row's value cannot carry over into the next.
            Environment variables = environment();
            variables["QUORVEL_SOCKET"] = row.value;
            // With empty input no request is waiting for a reply, so the refusal is looked for on
            // standard error and in the status.
            const platform::ProcessResult result = run(program.path, {}, variables, "");
            EXPECT_TRUE(result.exited && !result.stopped) << program.name << " " << row.value;
            EXPECT_EQ(result.exitStatus, 2) << program.name << " " << row.value;
            EXPECT_EQ(
                result.standardError,
                program.name + ": QUORVEL_SOCKET must be an absolute path, and \"" + row.value +
                    "\" is not one (assistants expand neither ~ nor relative paths); write it out in full" +
                    row.advice + "\n");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(launchLog()));
}

// Only the application is run here. The wording matches the socket's refusal except for the
// variable's name, so a change to that sentence has to be made in both tests.
TEST_F(CommandLineTest, AGrantsFileThatIsNotAbsoluteIsRefusedAsTheSocketIs) {
    const std::string home = folder.file("home");
    struct Row {
        std::string value;
        std::string advice;
    };
    const Row rows[] = {
        {"~/.config/quorvel-grants.json", ", e.g. " + home + "/.config/quorvel-grants.json"},
        {"grants.json", ", beginning with /"},
        {"", ", beginning with /"},
    };
    // A headless run, and an entry an assistant would be given.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"assistants", "configuration", "cursor"}}) {
        for (const Row& row : rows) {
            Environment variables = environment();
            variables["QUORVEL_GRANTS_FILE"] = row.value;
            // Tells the six runs apart in a failure: "run grants.json" is the headless start,
            // "configuration grants.json" the request for an assistant's entry.
            const std::string trace = (arguments.empty() ? "run" : arguments[1]) + " " + row.value;
            const platform::ProcessResult result = run(QUORVEL_APP_PATH, arguments, variables, "");
            EXPECT_TRUE(result.exited && !result.stopped) << trace;
            EXPECT_EQ(result.exitStatus, 2) << trace;
            EXPECT_EQ(result.standardError,
                      "Quorvel: QUORVEL_GRANTS_FILE must be an absolute path, and \"" + row.value +
                          "\" is not one (assistants expand neither ~ nor relative paths); write it out in "
                          "full" +
                          row.advice + "\n")
                << trace;
            // Matters most for the configuration command: nothing that could be pasted as an entry
            // may be printed along with the refusal.
            EXPECT_EQ(result.standardOutput, "") << trace;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(socketPath));
}

TEST_F(CommandLineTest, ABridgeWhoseQuorvelIsMissingGivesUpAtOnce) {
    // Nothing serves the socket, and no Quorvel stands beside this copy of the bridge.
    Environment variables = environment();
    variables.erase("QUORVEL_HEADLESS");
    const platform::ProcessResult result = run(bridgePath, {}, variables,
                                               R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                                               "\n");
    EXPECT_FALSE(result.stopped) << "the bridge waited for an application that cannot start";
    EXPECT_EQ(result.exitStatus, 1);
    // The bridge looks for the application in its own folder, here the test folder's bin, which
    // this test leaves without one. The path appears twice in the expected reason, first as what
    // failed to launch and then as where it was looked for.
    const std::string app = folder.file("bin/Quorvel");
    const std::string reason = "failed to launch the Quorvel app: " + app +
                               ": No such file or directory. quorvel-mcp starts the Quorvel installed "
                               "beside it (" +
                               app + "), so both programs must be installed side by side; giving up.";
    EXPECT_EQ(result.standardError, "quorvel-mcp: " + reason + "\n");
    // Nothing started, so no log of its output is left: the reason is on standard error alone.
    EXPECT_FALSE(std::filesystem::exists(launchLog()));
    // The bridge gives up at once, maybe before it has read the call: a call it had read is answered with
    // why, and nothing else is written.
    if (!result.standardOutput.empty()) {
        EXPECT_EQ(nlohmann::json::parse(result.standardOutput),
                  nlohmann::json(
                      {{"jsonrpc", "2.0"}, {"id", 1}, {"error", {{"code", -32603}, {"message", reason}}}}))
            << "the call that waited is answered with why";
    }
}

/// A loopback port held by this test, as another program would hold it.
class HeldLoopbackPort {
public:
    // Takes a port the kernel picks and keeps it listening. The socket is closed on exec, so a
    // program started by the test does not inherit it and hold the port as well. Listening matters
    // too: on Linux a socket that is only bound can be shared through SO_REUSEADDR, one that
    // listens cannot.
    HeldLoopbackPort()
        : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // Port 0 asks the kernel for any free port, which avoids clashing with whatever else runs
        // on the machine.
        address.sin_port = 0;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The order is fixed: the port exists only after bind, and getsockname then overwrites
        // `address` with the one chosen. A constructor cannot use gtest's fatal assertions, so a
        // failure is recorded without leaving.
        if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(socket_, 1) != 0 ||
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "could not hold a loopback port";
        }
        port_ = ntohs(address.sin_port);
    }
    // Closing gives the port back, so the object has to outlive every run that is meant to find it
    // taken.
    ~HeldLoopbackPort() { ::close(socket_); }
    // The descriptor has one owner; a copy would close the same number a second time.
    HeldLoopbackPort(const HeldLoopbackPort&) = delete;
    HeldLoopbackPort& operator=(const HeldLoopbackPort&) = delete;

    int port() const { return port_; }

private:
    int socket_;
    // In host byte order, ready to be printed into a variable or an expected message.
    int port_ = 0;
};

// Follows a failure from the application through the bridge to the assistant: the application ends
// during its start, and the bridge passes the reason on both to standard error and to the request
// that waits.
TEST_F(CommandLineTest, ABridgeWhoseQuorvelEndsAtOnceAnswersWhatWaitsWithTheAppsOwnReason) {
    // Puts the real application where the bridge looks for it, so unlike in the test before, the
    // launch itself succeeds and the failure comes later.
    std::filesystem::create_symlink(QUORVEL_APP_PATH, folder.file("bin/Quorvel"));
    // Made before the cases because its number goes into both the environment and the expected
    // reason, and kept until the last one has run.
    const HeldLoopbackPort held;
    // `defaults` is the text of the settings file for the run, and `reason` the start of what the
    // application says, since more may follow it.
    struct Case {
        const char* name;
        Environment variables;
        std::string defaults;
        std::string reason;
        /// Whether the Quorvel it started had taken the socket's lock before it ended.
        bool tookTheLock;
    };
    Environment relative = environment();
    relative["QUORVEL_GRANTS_FILE"] = "grants.json";
    Environment portTaken = environment();
    portTaken["QUORVEL_HTTP_PORT"] = std::to_string(held.port());
    const std::vector<Case> cases = {
        {"a relative grants file", relative, "{}",
         "QUORVEL_GRANTS_FILE must be an absolute path, and \"grants.json\" is not one", false},
        {"the local address's port taken", portTaken, R"({"connections.localAddress": true})",
         "another program uses port " + std::to_string(held.port()) + ", so Quorvel could not open", true},
    };
    const std::string lock = socketPath + ".lock";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lock's existence is checked after the run, so one left from earlier would spoil the
        // answer. Removing a file that is not there is no error.
        std::filesystem::remove(lock);
        std::filesystem::create_directories(std::filesystem::path(defaultsFile()).parent_path());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the bridge starts. Opening it also discards the text of the case before.
        std::ofstream(defaultsFile()) << c.defaults;
        // Standard input ends after the initialize: the bridge still owes it an answer.
        const platform::ProcessResult result =
            run(bridgePath, {}, c.variables,
                R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                R"("capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
                "\n");
        EXPECT_FALSE(result.stopped);
        // This is the bridge's own status. The application itself ends with 2 over a relative
        // grants file, as the grants test above expects, and that number is not passed through.
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_THAT(result.standardError,
                    StartsWith("quorvel-mcp: the Quorvel app ended before it could answer: " + c.reason))
            << "not the 20 s wait for a socket nothing will serve";
        // One sentence after another, the log's place last.
        EXPECT_THAT(result.standardError, Not(HasSubstr(".;")));
        EXPECT_THAT(result.standardError, EndsWith(". Its log is " + launchLog() + ".\n"));
        const nlohmann::json answer = nlohmann::json::parse(result.standardOutput);
        EXPECT_EQ(answer["id"], 1) << result.standardOutput;
        EXPECT_EQ(answer["error"]["code"], -32603);
        EXPECT_THAT(answer["error"]["message"].get<std::string>(),
                    StartsWith("the Quorvel app ended before it could answer: " + c.reason));
        // A Quorvel that ended names no process as the one that serves.
        EXPECT_EQ(std::filesystem::exists(lock), c.tookTheLock);
        // With the port taken the file remains but is empty; with the relative grants file there
        // is none, and the expected text is empty as well.
        EXPECT_EQ(testing::fileContents(lock), "");
    }
}

// The application's half of the case above, started directly so that its own status and output can
// be read without a bridge between.
TEST_F(CommandLineTest, AStartWhosePortIsTakenEmptiesTheLockItTook) {
    const HeldLoopbackPort held;
    Environment portTaken = environment();
    portTaken["QUORVEL_HTTP_PORT"] = std::to_string(held.port());
    std::filesystem::create_directories(std::filesystem::path(defaultsFile()).parent_path());
    std::ofstream(defaultsFile()) << R"({"connections.localAddress": true})";
    const std::string lock = socketPath + ".lock";

    // The start is expected to fail, so this only launches the process and waits for its end. The
    // status is 1, where a refused argument or variable gives 2.
    auto failed = launch(portTaken);
    EXPECT_EQ(failed->waitForExit(), 1) << failed->error();
    ASSERT_TRUE(startupFailure(*failed).has_value()) << failed->error();
    ASSERT_TRUE(std::filesystem::exists(lock)) << "the lock was taken before the port was tried";
    EXPECT_EQ(testing::fileContents(lock), "");
    EXPECT_FALSE(std::filesystem::exists(socketPath));
}

// Reads the thread names from outside, through /proc. Linux keeps at most 15 characters of a
// thread's name and "quorvel.wrk-" takes 12, which leaves room for three digits.
TEST_F(CommandLineTest, WorkerThreadsKeepTheirNumbers) {
    auto application = serve();
    ASSERT_NE(application, nullptr);
    // Holds one folder for each thread of the process, with the thread's name in its `comm` file.
    const std::string tasks = "/proc/" + std::to_string(application->pid()) + "/task";
    // The workers name themselves as they start: read until every one from 1 up has its name.
    const auto numbered = [&] {
        // A set, so two threads with the same number count once and leave a gap that the check
        // below can see.
        std::set<std::string> workers;
        for (const auto& task : std::filesystem::directory_iterator(tasks)) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            if (name.starts_with("quorvel.wrk-")) {
                workers.insert(name);
            }
        }
        return workers;
    };
    std::set<std::string> workers;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        workers = numbered();
        // Complete means at least eight names numbered from 1 without a gap. With 1 to 7 and 9 the
        // size is 8, but number 8 is missing, so the loop reads again.
        bool complete = workers.size() >= 8;
        for (std::size_t index = 1; complete && index <= workers.size(); ++index) {
            complete = workers.contains("quorvel.wrk-" + std::to_string(index));
        }
        // Running out of time is not reported here: the checks after the loop then fail and name
        // the numbers that are missing.
        if (complete || std::chrono::steady_clock::now() > deadline) {
            break;
        }
        std::this_thread::yield();
    }
    // Eight to thirty-two handlers, each named with its own number, none cut to "quorvel.wrk-".
    EXPECT_GE(workers.size(), 8u);
    // A name cut to "quorvel.wrk-" would be caught here too: eight good names and that one make a
    // size of 9, and number 9 is not found.
    for (std::size_t index = 1; index <= workers.size(); ++index) {
        EXPECT_TRUE(workers.contains("quorvel.wrk-" + std::to_string(index))) << index;
    }
}

} // namespace
} // namespace quorvel::headless
