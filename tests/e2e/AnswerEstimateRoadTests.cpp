// What each kind of call is expected to cost, as both roads learn it from real answers: the application's
// server stack in the test process, its socket and its HTTP door on loopback, Notes and Calendar over the
// platform doubles. A batch teaches each of its calls its own answer, and a kind's large answer stops ruling
// it once smaller ones have followed. However the estimates were steered, a burst of large answers holds at
// most the sum and one answer a worker: each call takes its estimate as it starts, its answer its real bytes.

#include "EndToEndTest.h"
#include "Platform/MainQueue/ManualMainQueue.h"
#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelApp/Admission/AnswerCosts.h"
#include "QuorvelApp/Admission/AnswerTurns.h"
#include "QuorvelApp/Admission/CallKind.h"
#include "QuorvelApp/Socket/SocketLimits.h"
#include "QuorvelApp/Socket/SocketServer.h"
#include "QuorvelApp/Socket/SocketTestSupport.h"
#include "QuorvelApp/Stack/HTTPEndpoint.h"
#include "QuorvelCore/Grants/AllGrantedStore.h"
#include "Support/Eventually.h"
#include "Support/FileContents.h"
#include "Support/HttpClient.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::e2e {
namespace {

using json = nlohmann::json;
using platform::ScriptDescriptor;
using platform::ScriptOutcome;
using testing::HttpAnswer;
using testing::HttpClient;
using namespace std::chrono_literals;

constexpr std::size_t kibibyte = 1024;
/// A note as large as the ones people paste whole documents into.
const std::string largeBody(1900 * kibibyte, 'n');

/// The protocol version both roads take batches under.
constexpr const char* batchVersion = "2025-03-26";

ScriptOutcome noteReply(const std::string& body) {
    return ScriptOutcome::replied(
        ScriptDescriptor::list({ScriptDescriptor::text("Draft"), ScriptDescriptor::text(body)}));
}

json toolCall(int id, const std::string& tool, json arguments = json::object()) {
    return {{"jsonrpc", "2.0"},
            {"id", id},
            {"method", "tools/call"},
            {"params", {{"name", tool}, {"arguments", std::move(arguments)}}}};
}

/// The batch of the three kinds: a large note read beside a ping and a small calendar answer.
json mixedBatch() {
    return json::array({toolCall(1, "notes_read", {{"id", "n-1"}}),
                        {{"jsonrpc", "2.0"}, {"id", 2}, {"method", "ping"}},
                        toolCall(3, "calendar_today")});
}

enum class Road { socket, http };

class AnswerEstimateRoadTest : public EndToEndTest {
protected:
    AnswerEstimateRoadTest() {
        setMode(defaults, EndpointAuth::open);
        doubles->eventStore->setAuthorizationStatus(platform::EventKitEntityType::event,
                                                    platform::EventKitAuthorizationStatus::fullAccess);
        const auto home = doubles->eventStore->addCalendar(platform::EventKitEntityType::event, "Home");
        doubles->eventStore->addEvent({std::nullopt, "Standup", home, InMemoryServices::now + 1h,
                                       InMemoryServices::now + 2h, false, std::nullopt, std::nullopt});
    }

    ~AnswerEstimateRoadTest() override {
        if (stack) {
            stack->stop(20s);
        }
        if (endpoint) {
            endpoint->detach();
        }
    }

    void start(const std::function<void(ServerStack&, HTTPDoorServer::Options&)>& adjust = {}) {
        HTTPEndpoint::Parts parts;
        parts.socketPath = socketPath;
        parts.port = port;
        parts.defaults = defaults;
        parts.opening = HTTPEndpoint::Opening::alwaysOpen;
        parts.windowless = true;
        endpoint = std::make_unique<HTTPEndpoint>(log.logger(), mainQueue, std::move(parts));
        ServerStack::Parts stackParts{doubles->services(), std::make_shared<AllGrantedStore>(), registry,
                                      socketPath, workers};
        stackParts.turnPatience = turnPatience;
        stackParts.door = endpoint->doorOptions();
        HTTPDoorServer::Options doorOptions = *stackParts.door;
        if (adjust) {
            stackParts.door.reset();
        }
        stack = std::make_unique<ServerStack>(log.logger(), std::move(stackParts));
        if (adjust) {
            adjust(*stack, doorOptions);
            stack->makeDoor(doorOptions);
        }
        stack->start();
        endpoint->attach(*stack->door());
        mainQueue.runAll();
    }

    std::size_t expected(const std::string& method, const json& params = json::object()) const {
        return stack->answerCosts().expected(CallKind::of(method, params));
    }
    std::size_t expectedOfTool(const std::string& tool) const {
        return expected("tools/call", {{"name", tool}});
    }

    /// Sends `message` on `road` as a client that negotiated a version with batches, and returns the answer.
    json send(Road road, const json& message) {
        if (road == Road::socket) {
            if (!socketClient) {
                socketClient = std::make_unique<sockettests::LineClient>(socketPath);
                socketClient->request(0, "initialize",
                                      {{"protocolVersion", batchVersion},
                                       {"capabilities", json::object()},
                                       {"clientInfo", {{"name", "estimates"}, {"version", "1"}}}});
            }
            socketClient->sendLine(message.dump());
            const auto line = socketClient->readLine();
            return line ? json::parse(*line, nullptr, false) : json();
        }
        HttpClient client(port);
        if (sessionID.empty()) {
            const HttpAnswer opened =
                client.request("POST", "/mcp", headers(),
                               json{{"jsonrpc", "2.0"},
                                    {"id", 0},
                                    {"method", "initialize"},
                                    {"params",
                                     {{"protocolVersion", batchVersion},
                                      {"capabilities", json::object()},
                                      {"clientInfo", {{"name", "estimates"}, {"version", "1"}}}}}}
                                   .dump());
            EXPECT_EQ(opened.status, 200) << opened.body;
            sessionID = opened.header("mcp-session-id");
        }
        const HttpAnswer answer = client.request("POST", "/mcp", headers(), message.dump());
        EXPECT_EQ(answer.status, 200) << answer.body.substr(0, 400);
        return json::parse(answer.body, nullptr, false);
    }

    HttpClient::Headers headers() const {
        HttpClient::Headers headers{{"Accept", "application/json, text/event-stream"},
                                    {"Content-Type", "application/json"}};
        if (!sessionID.empty()) {
            headers.emplace_back("MCP-Session-Id", sessionID);
            headers.emplace_back("MCP-Protocol-Version", batchVersion);
        }
        return headers;
    }

    /// A POST of `body` to the session, as written on the wire.
    std::string postText(const std::string& body) const {
        std::string text = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
        for (const auto& [name, value] : headers()) {
            text += name + ": " + value + "\r\n";
        }
        return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    /// Reads a note whose body is `body` on `road`; its text's length.
    std::size_t readNote(Road road, int id, const std::string& body) {
        doubles->notesRunner->enqueue(noteReply(body));
        const json answer = send(road, toolCall(id, "notes_read", {{"id", "n-1"}}));
        if (!answer.contains("result")) {
            ADD_FAILURE() << answer.dump().substr(0, 400);
            return 0;
        }
        return answer["result"]["content"][0]["text"].get_ref<const std::string&>().size();
    }

    static constexpr std::size_t workers = 4;
    std::chrono::steady_clock::duration turnPatience = 45s;

    // A socket session of its own, initialized with a version that has batches.
    std::unique_ptr<sockettests::LineClient> socketSession(const std::string& name) const {
        auto client = std::make_unique<sockettests::LineClient>(socketPath);
        client->request(0, "initialize",
                        {{"protocolVersion", batchVersion},
                         {"capabilities", json::object()},
                         {"clientInfo", {{"name", name}, {"version", "1"}}}});
        return client;
    }

    const int port = HttpClient::freePort();
    testing::LogCapture log;
    platform::ManualMainQueue registryQueue;
    std::shared_ptr<SessionRegistry> registry =
        std::make_shared<SessionRegistry>(log.logger(), registryQueue);
    platform::ManualMainQueue mainQueue;
    std::shared_ptr<platform::InMemoryUserDefaults> defaults =
        std::make_shared<platform::InMemoryUserDefaults>();
    std::unique_ptr<HTTPEndpoint> endpoint;
    std::unique_ptr<ServerStack> stack;
    std::unique_ptr<sockettests::LineClient> socketClient;
    std::string sessionID;
};

class AnswerEstimateOnEachRoad : public AnswerEstimateRoadTest, public ::testing::WithParamInterface<Road> {};

TEST_P(AnswerEstimateOnEachRoad, EachCallOfABatchTeachesItsKindItsOwnAnswer) {
    start();
    doubles->notesRunner->enqueue(noteReply(largeBody));
    const json answers = send(GetParam(), mixedBatch());
    ASSERT_TRUE(answers.is_array()) << answers.dump().substr(0, 400);
    ASSERT_EQ(answers.size(), 3u);
    for (const json& answer : answers) {
        EXPECT_TRUE(answer.contains("result")) << answer.dump().substr(0, 400);
    }
    // The note's kind is taught the note; the others their own few hundred bytes, not a third of the array.
    EXPECT_GE(expectedOfTool("notes_read"), largeBody.size());
    EXPECT_LT(expectedOfTool("calendar_today"), 64 * kibibyte);
    EXPECT_LT(expected("ping"), 64 * kibibyte);
    // Calls of those kinds on the other road are judged by the same table.
    const json today =
        send(GetParam() == Road::socket ? Road::http : Road::socket, toolCall(9, "calendar_today"));
    EXPECT_TRUE(today.contains("result")) << today.dump();
    EXPECT_LT(expectedOfTool("calendar_today"), 64 * kibibyte);
}

TEST_P(AnswerEstimateOnEachRoad, AKindsLargeAnswerRulesItUntilSmallerOnesHaveFollowedAndThenNoLonger) {
    start();
    ASSERT_GE(readNote(GetParam(), 1, largeBody), largeBody.size());
    // One window of small notes later, the large one still rules its kind.
    int id = 2;
    for (std::uint32_t index = 0; index < AnswerCosts::window; ++index) {
        ASSERT_GT(readNote(GetParam(), id++, "eggs"), 0u);
    }
    EXPECT_GE(expectedOfTool("notes_read"), largeBody.size());
    // Another window: what the kind answers now decides.
    for (std::uint32_t index = 0; index < AnswerCosts::window; ++index) {
        ASSERT_GT(readNote(GetParam(), id++, "eggs"), 0u);
    }
    // A call teaches its kind as it ends, which may come just after its reader has the answer.
    EXPECT_TRUE(testing::eventually([&] { return expectedOfTool("notes_read") < 64 * kibibyte; }))
        << expectedOfTool("notes_read");
    // And a large answer again rules at once.
    ASSERT_GE(readNote(GetParam(), id++, largeBody), largeBody.size());
    EXPECT_TRUE(testing::eventually([&] { return expectedOfTool("notes_read") >= largeBody.size(); }))
        << expectedOfTool("notes_read");
}

/// How the estimate of `notes_read` stands when a burst comes.
enum class Estimate { healed, learned };
struct Burst {
    Road road;
    Estimate estimate;
    std::size_t connections;
};

/// What each road may hold of answers in these bursts: a sum of a few notes.
constexpr std::size_t answersSum = 3 * 1024 * kibibyte;
/// A note four times smaller than the sum, so that a burst past the sum is many notes past it, and larger
/// than what a connection's buffers take in unread.
const std::string burstNote(768 * kibibyte, 'b');

class AnswerBurst : public AnswerEstimateRoadTest, public ::testing::WithParamInterface<Burst> {
protected:
    void start() {
        AnswerEstimateRoadTest::start([](ServerStack& stack, HTTPDoorServer::Options& door) {
            door.answers.own = answersSum;
            door.answers.sum = answersSum;
            // The burst's readers take their answers one after another, however long the burst took on a
            // busy machine: the readers' floor is not what this watches.
            door.sendTimeout = std::chrono::minutes(10);
            SocketLimits limits;
            limits.answers.sum = answersSum;
            stack.socketServer().setLimits(limits);
        });
    }

    /// Brings the estimate of `notes_read` where the burst wants it: one large note learned, then, when
    /// healed, two windows and more of small ones (an answer of a note not found teaches as well).
    void steer(Road road) {
        ASSERT_GE(readNote(road, 1, burstNote), burstNote.size());
        if (GetParam().estimate == Estimate::healed) {
            for (int id = 2; id < 42; ++id) {
                ASSERT_GT(readNote(road, id, "eggs"), 0u);
            }
            ASSERT_LT(expectedOfTool("notes_read"), 64 * kibibyte);
        } else {
            ASSERT_GE(expectedOfTool("notes_read"), burstNote.size());
        }
    }
};

TEST_P(AnswerBurst, HoldsAtMostTheSumAndOneAnswerAWorkerAndRunsNothingItRefuses) {
    const Burst burst = GetParam();
    start();
    steer(burst.road);
    const std::size_t ranBefore = doubles->notesRunner->sources().size();
    const std::uint64_t parkedBefore = stack->answerCosts().turns().waitsBegun();
    // A read that parks for its turn runs again from its start: at most twice each.
    for (std::size_t index = 0; index < 2 * burst.connections; ++index) {
        doubles->notesRunner->enqueue(noteReply(burstNote));
    }
    const std::size_t peakBefore =
        burst.road == Road::http ? stack->door()->answersHeld().peak : stack->socketServer().peakAnswerCost();
    // Every connection sends its call before any answer is read: the answers wait in the road until read,
    // until all the calls ran or the road holds its sum.
    const auto heldNow = [&] {
        return burst.road == Road::http ? stack->door()->answersHeld().now
                                        : stack->socketServer().load().answerCost;
    };
    // Settled once every call ran or the road cannot take another: what it holds and one more expected
    // answer pass the sum (waiting longer would leave the answers unread past the send time-out).
    const auto burstSettled = [&] {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (doubles->notesRunner->sources().size() - ranBefore < burst.connections &&
               heldNow() + expectedOfTool("notes_read") <= answersSum &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
    };
    std::size_t served = 0;
    // Started under an estimate the note passes, and stopped as their answers grew past what the road holds
    // while another large answer was being made: answered with their ids.
    std::size_t stopped = 0;
    const auto wasStopped = [](const json& message) {
        return message.contains("error") && message["error"]["message"].get<std::string>().find(
                                                "stopped making this answer") != std::string::npos;
    };
    std::size_t largest = 0;
    if (burst.road == Road::http) {
        std::vector<std::unique_ptr<HttpClient>> clients;
        for (std::size_t index = 0; index < burst.connections; ++index) {
            clients.push_back(std::make_unique<HttpClient>(port, 4096));
            const int id = 1000 + static_cast<int>(index);
            clients.back()->write(postText(toolCall(id, "notes_read", {{"id", "n-1"}}).dump()));
        }
        burstSettled();
        for (std::size_t index = 0; index < clients.size(); ++index) {
            SCOPED_TRACE(index);
            const HttpAnswer answer = clients[index]->read();
            const json message = json::parse(answer.body, nullptr, false);
            ASSERT_TRUE(message.is_object()) << answer.status << " " << answer.body.substr(0, 200);
            const bool placeRefused =
                message["id"].is_null() && message["error"]["message"].get<std::string>().find(
                                               "closed before its request was read") != std::string::npos;
            if (!placeRefused) {
                EXPECT_EQ(message["id"], 1000 + static_cast<int>(index));
            }
            if (answer.status == 200 && wasStopped(message)) {
                ++stopped;
            } else if (answer.status == 200) {
                ASSERT_TRUE(message.contains("result")) << answer.body.substr(0, 400);
                EXPECT_GE(message["result"]["content"][0]["text"].get_ref<const std::string&>().size(),
                          burstNote.size());
                ++served;
                largest = std::max(largest, answer.body.size());
            } else {
                // Refused before it ran, with its id (or, with every credential's place answering, before
                // its request was read), and told to come back.
                EXPECT_EQ(answer.status, 503);
                EXPECT_EQ(answer.header("retry-after"), "1");
                EXPECT_TRUE(placeRefused || message["error"]["message"].get<std::string>().find(
                                                "was not run") != std::string::npos)
                    << answer.body;
            }
        }
    } else {
        std::vector<std::unique_ptr<sockettests::LineClient>> clients;
        for (std::size_t index = 0; index < burst.connections; ++index) {
            clients.push_back(std::make_unique<sockettests::LineClient>(socketPath));
            const json opened =
                clients.back()->request(0, "initialize",
                                        {{"protocolVersion", batchVersion},
                                         {"capabilities", json::object()},
                                         {"clientInfo", {{"name", "burst"}, {"version", "1"}}}});
            ASSERT_TRUE(opened.contains("result")) << opened.dump();
        }
        for (std::size_t index = 0; index < clients.size(); ++index) {
            clients[index]->sendLine(
                toolCall(static_cast<int>(index) + 1000, "notes_read", {{"id", "n-1"}}).dump());
        }
        burstSettled();
        // The socket holds calls back unrun until their room comes, which its readers free: every one is
        // answered one after another, the last after all the others (a while on a slow machine).
        std::vector<std::optional<std::string>> lines(clients.size());
        std::vector<std::thread> readers;
        const auto readUntil = std::chrono::steady_clock::now() + 240s;
        for (std::size_t index = 0; index < clients.size(); ++index) {
            readers.emplace_back([&, index] {
                while (!lines[index] && std::chrono::steady_clock::now() < readUntil) {
                    lines[index] = clients[index]->readLine();
                }
            });
        }
        for (std::thread& reader : readers) {
            reader.join();
        }
        for (std::size_t index = 0; index < clients.size(); ++index) {
            SCOPED_TRACE(index);
            ASSERT_TRUE(lines[index]);
            const json message = json::parse(*lines[index], nullptr, false);
            EXPECT_EQ(message["id"], 1000 + static_cast<int>(index));
            if (wasStopped(message)) {
                ++stopped;
                continue;
            }
            ASSERT_TRUE(message.contains("result")) << lines[index]->substr(0, 400);
            ++served;
            largest = std::max(largest, lines[index]->size() + 1 + SocketLimits::queuedEntryCost);
        }
        EXPECT_EQ(served + stopped, burst.connections);
    }
    EXPECT_GE(served, 1u);
    // Only a call started under a healed estimate is stopped as it grows.
    if (burst.estimate == Estimate::learned) {
        EXPECT_EQ(stopped, 0u);
    }
    // Each refused call never ran: the notes were read once for each answer given or stopped, and again for
    // each read that parked for its turn, having let go of what it made.
    EXPECT_EQ(doubles->notesRunner->sources().size() - ranBefore,
              served + stopped + (stack->answerCosts().turns().waitsBegun() - parkedBefore));
    const std::size_t peak =
        burst.road == Road::http ? stack->door()->answersHeld().peak : stack->socketServer().peakAnswerCost();
    EXPECT_LE(peak, std::max(peakBefore, answersSum + workers * largest))
        << served << " served of " << burst.connections;
    // All is given back once written.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (heldNow() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(heldNow(), 0u);
}

TEST_F(AnswerEstimateRoadTest, ACallWaitingForTheTurnAtTheStopIsAnsweredThatQuorvelStops) {
    start([](ServerStack& stack, HTTPDoorServer::Options&) {
        SocketLimits limits;
        limits.answers.sum = answersSum;
        stack.socketServer().setLimits(limits);
    });
    // One session's note, larger than the sum, is made with the turn and read by nobody: the other's waits.
    const auto unread = socketSession("unread");
    const auto waiting = socketSession("waiting");
    doubles->notesRunner->enqueue(noteReply(std::string(2 * answersSum, 'w')));
    doubles->notesRunner->enqueue(noteReply(std::string(2 * answersSum, 'w')));
    unread->sendLine(toolCall(6, "notes_read", {{"id", "n-1"}}).dump());
    ASSERT_TRUE(testing::eventually([&] { return stack->socketServer().load().answerCost > answersSum; }));
    waiting->sendLine(toolCall(7, "notes_read", {{"id", "n-1"}}).dump());
    ASSERT_TRUE(testing::eventually([&] { return stack->answerCosts().turns().waiting() == 1; }))
        << log.text();
    // Its unread neighbour holds the roads open until the deadline: a short one.
    stack->stop(3s);
    const auto line = waiting->readLine();
    ASSERT_TRUE(line) << log.text();
    const json answer = json::parse(*line, nullptr, false);
    EXPECT_EQ(answer["id"], 7) << *line;
    const std::string text = answer.dump();
    EXPECT_NE(text.find("Quorvel is stopping"), std::string::npos) << text;
}

TEST_F(AnswerEstimateRoadTest, AnHTTPCallWaitingForTheTurnAtTheStopIsAnsweredThatQuorvelStops) {
    start([](ServerStack&, HTTPDoorServer::Options& door) {
        door.answers.own = answersSum;
        door.answers.sum = answersSum;
    });
    ASSERT_TRUE(send(Road::http, {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}}).contains("result"));
    // One note, larger than the sum, is made with the turn and read by nobody: the other call waits.
    doubles->notesRunner->enqueue(noteReply(std::string(2 * answersSum, 'w')));
    doubles->notesRunner->enqueue(noteReply(std::string(2 * answersSum, 'w')));
    HttpClient unread(port, 4096);
    unread.write(postText(toolCall(6, "notes_read", {{"id", "n-1"}}).dump()));
    ASSERT_TRUE(testing::eventually([&] { return stack->door()->answersHeld().now > answersSum; }))
        << log.text();
    HttpClient waiting(port);
    waiting.write(postText(toolCall(7, "notes_read", {{"id", "n-1"}}).dump()));
    ASSERT_TRUE(testing::eventually([&] { return stack->answerCosts().turns().waiting() == 1; }))
        << log.text();
    // Its unread neighbour holds the roads open until the deadline: a short one.
    stack->stop(3s);
    const HttpAnswer answer = waiting.read();
    const json message = json::parse(answer.body, nullptr, false);
    ASSERT_TRUE(message.is_object()) << answer.status << " " << answer.body.substr(0, 200) << log.text();
    EXPECT_EQ(message["id"], 7) << answer.body;
    EXPECT_NE(answer.body.find("Quorvel is stopping"), std::string::npos) << answer.body;
}

// The stack judges every wait's patience by one timer, the socket's: a call waiting for the turn by HTTP is
// answered why once its patience passed, though the door keeps no timer for the turns.
TEST_F(AnswerEstimateRoadTest, AnHTTPCallWhoseTurnDoesNotComeIsAnsweredWhyOnceItsPatiencePassed) {
    turnPatience = 1s;
    start([](ServerStack&, HTTPDoorServer::Options& door) {
        door.answers.own = answersSum;
        door.answers.sum = answersSum;
    });
    ASSERT_TRUE(send(Road::http, {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}}).contains("result"));
    // One note, larger than the sum, is made with the turn and read by nobody: the other call waits.
    doubles->notesRunner->enqueue(noteReply(std::string(2 * answersSum, 'w')));
    doubles->notesRunner->enqueue(noteReply(std::string(2 * answersSum, 'w')));
    auto unread = std::make_unique<HttpClient>(port, 4096);
    unread->write(postText(toolCall(6, "notes_read", {{"id", "n-1"}}).dump()));
    ASSERT_TRUE(testing::eventually([&] { return stack->door()->answersHeld().now > answersSum; }))
        << log.text();
    HttpClient waiting(port);
    waiting.write(postText(toolCall(7, "notes_read", {{"id", "n-1"}}).dump()));
    const HttpAnswer answer = waiting.read();
    const json message = json::parse(answer.body, nullptr, false);
    ASSERT_TRUE(message.is_object()) << answer.status << " " << answer.body.substr(0, 200) << log.text();
    EXPECT_EQ(message["id"], 7) << answer.body;
    EXPECT_NE(answer.body.find("it waited 1 second in line behind other large answers"), std::string::npos)
        << answer.body;
    unread.reset();
}

// A call still being made when Quorvel stops, alone or in a batch, on either road, is answered under its id
// that Quorvel stops, while its connection is open; its handler, finishing later, sends nothing more.
TEST_F(AnswerEstimateRoadTest, CallsBeingMadeAtTheStopAreAnsweredThatQuorvelStops) {
    start();
    ASSERT_TRUE(send(Road::http, {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}}).contains("result"));
    const auto alone = socketSession("alone");
    const auto batched = socketSession("batched");
    for (int read = 0; read < 3; ++read) {
        doubles->notesRunner->enqueue(noteReply("finished too late"));
    }
    // The HTTP call's script runs and is held; the socket's calls wait for it to end (Notes runs one script
    // at a time) or to start.
    doubles->notesRunner->hold();
    HttpClient posted(port);
    posted.write(postText(toolCall(11, "notes_read", {{"id", "n-1"}}).dump()));
    ASSERT_TRUE(testing::eventually([&] { return doubles->notesRunner->held() == 1; })) << log.text();
    alone->sendLine(toolCall(7, "notes_read", {{"id", "n-1"}}).dump());
    batched->sendLine(json::array({toolCall(8, "notes_read", {{"id", "n-1"}}),
                                   {{"jsonrpc", "2.0"}, {"id", 9}, {"method", "ping"}}})
                          .dump());
    ASSERT_TRUE(testing::eventually([&] { return stack->socketServer().load().unsettledRequests == 2; }))
        << log.text();

    std::thread stopper([&] { stack->stop(20s); });
    // However the test ends, the scripts go on and the stop ends.
    struct Releasing {
        std::shared_ptr<platform::RecordingScriptRunner> runner;
        std::thread& stopper;
        ~Releasing() {
            runner->release();
            stopper.join();
        }
    } releasing{doubles->notesRunner, stopper};
    const auto stopping = [](const json& message, int id) {
        EXPECT_EQ(message["id"], id) << message.dump();
        EXPECT_NE(message.dump().find("Quorvel is stopping"), std::string::npos) << message.dump();
    };
    const auto line = alone->readLine();
    ASSERT_TRUE(line) << log.text();
    stopping(json::parse(*line, nullptr, false), 7);
    const auto array = batched->readLine();
    ASSERT_TRUE(array) << log.text();
    const json answers = json::parse(*array, nullptr, false);
    ASSERT_TRUE(answers.is_array() && answers.size() == 2) << *array;
    const json& first = answers[0]["id"] == 8 ? answers[0] : answers[1];
    const json& second = answers[0]["id"] == 8 ? answers[1] : answers[0];
    stopping(first, 8);
    EXPECT_EQ(second["id"], 9) << *array;
    EXPECT_TRUE(second.contains("result")) << *array;
    const HttpAnswer answer = posted.read();
    EXPECT_EQ(answer.status, 200) << answer.body.substr(0, 200);
    const json message = json::parse(answer.body, nullptr, false);
    ASSERT_TRUE(message.is_object()) << answer.status << " " << answer.body.substr(0, 200) << log.text();
    stopping(message, 11);

    // The scripts finish now: nothing more reaches the sockets before they close.
    doubles->notesRunner->release();
    EXPECT_FALSE(alone->readLine());
    EXPECT_TRUE(alone->ended());
    EXPECT_FALSE(batched->readLine());
    EXPECT_TRUE(batched->ended());
}

// The room a holder's unread answer held goes to the line however the holder goes away: its connection
// closed, reset, or closed by the socket for taking nothing. The read waiting for it is then made whole.
TEST_F(AnswerEstimateRoadTest, EveryWayAHolderGoesAwayHandsItsRoomToTheLine) {
    enum class Leaving { closes, resets, takesNothing };
    const std::pair<const char*, Leaving> ways[] = {
        {"its peer closes", Leaving::closes},
        {"its peer resets", Leaving::resets},
        {"it is closed for taking nothing", Leaving::takesNothing},
    };
    for (const auto& [name, leaving] : ways) {
        SCOPED_TRACE(name);
        start([leaving = leaving](ServerStack& stack, HTTPDoorServer::Options&) {
            SocketLimits limits;
            limits.answers.sum = answersSum;
            if (leaving == Leaving::takesNothing) {
                limits.stallTimeout = 1s;
            }
            stack.socketServer().setLimits(limits);
        });
        // The holder's note, larger than the sum, is made with the turn and read by nobody: the road is past
        // its sum, so the honest read waits though the turn is free.
        const auto holder = socketSession("holder");
        const auto honest = socketSession("honest");
        doubles->notesRunner->enqueue(noteReply(std::string(2 * answersSum, 'h')));
        doubles->notesRunner->enqueue(noteReply(std::string(2 * answersSum, 'o')));
        holder->sendLine(toolCall(6, "notes_read", {{"id", "n-1"}}).dump());
        ASSERT_TRUE(testing::eventually([&] {
            const SocketServer::Load load = stack->socketServer().load();
            return load.queuedAnswers == 1 && load.answerCost > answersSum;
        })) << log.text();
        honest->sendLine(toolCall(7, "notes_read", {{"id", "n-1"}}).dump());
        ASSERT_TRUE(testing::eventually([&] { return stack->answerCosts().turns().waiting() == 1; }))
            << log.text();
        if (leaving == Leaving::resets) {
            const linger reset{1, 0};
            ::setsockopt(holder->fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        if (leaving != Leaving::takesNothing) {
            holder->close();
        }
        const auto line = honest->readLine();
        ASSERT_TRUE(line) << log.text();
        const json answer = json::parse(*line, nullptr, false);
        EXPECT_EQ(answer["id"], 7);
        EXPECT_TRUE(answer.contains("result")) << line->substr(0, 400);
        stack->stop(3s);
        stack.reset();
        endpoint->detach();
        endpoint.reset();
    }
}

/// Stops the stack and lets go of it on a thread of its own, as a run's stop does; `done()` tells once both
/// returned. However the test ends, the thread is joined: `release` first lets go of what it may wait for.
class StoppingAside {
public:
    StoppingAside(std::unique_ptr<ServerStack>& stack, std::chrono::seconds deadline,
                  std::function<void()> release = {})
        : release_(std::move(release))
        , thread_([this, &stack, deadline] {
            stack->stop(deadline);
            stack.reset();
            done_ = true;
        }) {}
    ~StoppingAside() {
        if (release_) {
            release_();
        }
        thread_.join();
    }
    StoppingAside(const StoppingAside&) = delete;
    StoppingAside& operator=(const StoppingAside&) = delete;
    bool done() const { return done_.load(); }

private:
    std::function<void()> release_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

/// Longer than any stop may take, and shorter than what a stop that waits for what still runs would take.
constexpr auto stopPatience = 60s;

// A stop ends by its deadline though a handler never returns: its worker is let go and said in the log.
TEST_F(AnswerEstimateRoadTest, AStopEndsByItsDeadlineThoughAHandlerNeverReturns) {
    start();
    const auto session = socketSession("held");
    doubles->notesRunner->enqueue(noteReply("never sent"));
    doubles->notesRunner->hold();
    session->sendLine(toolCall(5, "notes_read", {{"id", "n-1"}}).dump());
    ASSERT_TRUE(testing::eventually([&] { return doubles->notesRunner->held() == 1; })) << log.text();
    StoppingAside stopping(stack, 2s, [runner = doubles->notesRunner] { runner->release(); });
    const auto line = session->readLine();
    ASSERT_TRUE(line) << log.text();
    EXPECT_EQ(json::parse(*line, nullptr, false)["id"], 5) << *line;
    EXPECT_NE(line->find("Quorvel is stopping"), std::string::npos) << *line;
    EXPECT_TRUE(testing::eventually([&] { return stopping.done(); }, stopPatience))
        << "the stop waited for the handler\n"
        << log.text();
    EXPECT_NE(log.text().find("workers still busy at the stop were left behind"), std::string::npos)
        << log.text();
}

// A program a call started is ended at the stop, and the call answered that Quorvel stops: the stop never
// waits for it.
TEST_F(AnswerEstimateRoadTest, AStopEndsTheProgramACallStartedAndAnswersTheCall) {
    const std::string started = folder.file("started");
    folder.write("shortcuts",
                 "#!/bin/sh\n"
                 "case \"$1\" in\n"
                 "list) printf 'Long Run\\n' ;;\n"
                 "run) echo $$ > \"" +
                     started + ".tmp\"; mv \"" + started + ".tmp\" \"" + started +
                     "\"; exec sleep 600 ;;\n"
                     "esac\n",
                 0700);
    start();
    const auto session = socketSession("shortcut");
    session->sendLine(toolCall(5, "shortcuts_run", {{"name", "Long Run"}}).dump());
    ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(started); })) << log.text();
    const pid_t program = std::stoi(testing::fileContents(started));
    StoppingAside stopping(stack, 20s);
    const auto line = session->readLine();
    ASSERT_TRUE(line) << log.text();
    EXPECT_EQ(json::parse(*line, nullptr, false)["id"], 5) << *line;
    EXPECT_NE(line->find("Quorvel is stopping"), std::string::npos) << *line;
    EXPECT_TRUE(testing::eventually([&] { return stopping.done(); }, stopPatience))
        << "the stop waited for the program\n"
        << log.text();
    EXPECT_TRUE(testing::eventually([&] { return ::kill(program, 0) != 0 && errno == ESRCH; }))
        << "the program still runs";
    if (::kill(program, 0) == 0) {
        ::kill(program, SIGKILL);
    }
}

// A call whose answer grows once the stop has begun is not made: nothing turns on it, and the stop ends.
TEST_F(AnswerEstimateRoadTest, AnAnswerGrowingAfterTheStopBeganIsNotMadeAndTheStopEnds) {
    start([](ServerStack& stack, HTTPDoorServer::Options& door) {
        SocketLimits limits;
        limits.answers.sum = answersSum;
        stack.socketServer().setLimits(limits);
        door.answers.own = answersSum;
        door.answers.sum = answersSum;
    });
    ASSERT_TRUE(send(Road::http, {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}}).contains("result"));
    const auto session = socketSession("late");
    doubles->notesRunner->enqueue(noteReply(std::string(4 * answersSum, 'g')));
    doubles->notesRunner->enqueue(noteReply(std::string(4 * answersSum, 'g')));
    doubles->notesRunner->hold();
    session->sendLine(toolCall(5, "notes_read", {{"id", "n-1"}}).dump());
    HttpClient posted(port);
    posted.write(postText(toolCall(6, "notes_read", {{"id", "n-1"}}).dump()));
    ASSERT_TRUE(testing::eventually([&] { return doubles->notesRunner->held() >= 1; })) << log.text();
    StoppingAside stopping(stack, 20s, [runner = doubles->notesRunner] { runner->release(); });
    const auto line = session->readLine();
    ASSERT_TRUE(line) << log.text();
    EXPECT_NE(line->find("Quorvel is stopping"), std::string::npos) << *line;
    // The scripts end now, after the line stopped: their notes would grow past the sum.
    doubles->notesRunner->release();
    EXPECT_TRUE(testing::eventually([&] { return stopping.done(); }, stopPatience)) << log.text();
}

// Answers made before the stop and read only once it began reach their readers whole, on both roads.
TEST_F(AnswerEstimateRoadTest, AnswersMadeBeforeTheStopReachTheirReadersWhole) {
    start();
    ASSERT_TRUE(send(Road::http, {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}}).contains("result"));
    const std::size_t noteBytes = 6 * 1024 * kibibyte;
    // The HTTP answer's head came: the answer was made whole, and most of its body waits at the door.
    doubles->notesRunner->enqueue(noteReply(std::string(noteBytes, 'h')));
    HttpClient posted(port, 4096);
    posted.write(postText(toolCall(20, "notes_read", {{"id", "n-1"}}).dump()));
    const HttpAnswer head = posted.readHead();
    ASSERT_EQ(head.status, 200) << log.text();
    const std::size_t length = std::stoul(head.header("content-length"));
    ASSERT_GT(length, noteBytes);
    constexpr int sessions = 3;
    std::vector<std::unique_ptr<sockettests::LineClient>> readers;
    for (int n = 0; n < sessions; ++n) {
        readers.push_back(socketSession("reader " + std::to_string(n)));
        doubles->notesRunner->enqueue(noteReply(std::string(noteBytes, 'r')));
        readers.back()->sendLine(toolCall(10 + n, "notes_read", {{"id", "n-1"}}).dump());
    }
    // Every socket answer is made and waits in its connection's queue.
    ASSERT_TRUE(testing::eventually([&] {
        const SocketServer::Load load = stack->socketServer().load();
        return load.unsettledRequests == 0 && load.queuedAnswers == sessions;
    })) << log.text();

    StoppingAside stopping(stack, 20s);
    // Every reader reads at full speed from now on, side by side.
    std::vector<std::optional<std::string>> lines(sessions);
    std::string body;
    {
        std::vector<std::jthread> reading;
        for (int n = 0; n < sessions; ++n) {
            reading.emplace_back([&, n] { lines[n] = readers[n]->readLine(); });
        }
        reading.emplace_back([&] {
            try {
                body = posted.readExactly(length);
            } catch (const std::exception&) {
                // Cut: the body is short.
            }
        });
    }
    for (int n = 0; n < sessions; ++n) {
        ASSERT_TRUE(lines[n]) << "reader " << n << " was cut\n" << log.text();
        const json answer = json::parse(*lines[n], nullptr, false);
        EXPECT_EQ(answer["id"], 10 + n);
        ASSERT_TRUE(answer.contains("result")) << lines[n]->substr(0, 400);
        EXPECT_GT(answer["result"]["content"][0]["text"].get_ref<const std::string&>().size(), noteBytes);
    }
    ASSERT_EQ(body.size(), length) << "the HTTP answer was cut\n" << log.text();
    const json message = json::parse(body, nullptr, false);
    EXPECT_EQ(message["id"], 20);
    EXPECT_TRUE(message.contains("result")) << body.substr(0, 400);
    EXPECT_TRUE(testing::eventually([&] { return stopping.done(); }, stopPatience)) << log.text();
}

// A request the door reads once Quorvel stops is answered 503 under its id that Quorvel stops, a batch's
// requests each under its own, never as one for a session that is gone.
TEST_F(AnswerEstimateRoadTest, ARequestReadOnceTheStopBeganIsAnsweredUnderItsIdThatQuorvelStops) {
    start();
    ASSERT_TRUE(send(Road::http, {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}}).contains("result"));
    stack->door()->stopServing("Quorvel is stopping, so this call was not run.");
    struct Case {
        const char* name;
        json message;
        std::vector<int> ids;
    };
    const Case cases[] = {
        {"a call", toolCall(5, "calendar_today"), {5}},
        {"a batch",
         json::array({toolCall(6, "calendar_today"), {{"jsonrpc", "2.0"}, {"id", 7}, {"method", "ping"}}}),
         {6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient client(port);
        const HttpAnswer answer = client.request("POST", "/mcp", headers(), c.message.dump());
        EXPECT_EQ(answer.status, 503) << answer.body;
        EXPECT_EQ(answer.header("retry-after"), "1");
        const json body = json::parse(answer.body, nullptr, false);
        const json answers = body.is_array() ? body : json::array({body});
        ASSERT_EQ(answers.size(), c.ids.size()) << answer.body;
        for (std::size_t at = 0; at < c.ids.size(); ++at) {
            EXPECT_EQ(answers[at]["id"], c.ids[at]) << answer.body;
            EXPECT_NE(answers[at].dump().find("Quorvel is stopping"), std::string::npos) << answer.body;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, AnswerBurst,
    ::testing::Values(Burst{Road::http, Estimate::healed, 1}, Burst{Road::http, Estimate::healed, 64},
                      Burst{Road::http, Estimate::healed, 256}, Burst{Road::http, Estimate::learned, 1},
                      Burst{Road::http, Estimate::learned, 64}, Burst{Road::http, Estimate::learned, 256},
                      Burst{Road::socket, Estimate::healed, 1}, Burst{Road::socket, Estimate::healed, 64},
                      Burst{Road::socket, Estimate::healed, 256}, Burst{Road::socket, Estimate::learned, 1},
                      Burst{Road::socket, Estimate::learned, 64},
                      Burst{Road::socket, Estimate::learned, 256}),
    [](const ::testing::TestParamInfo<Burst>& info) {
        return std::string(info.param.road == Road::socket ? "Socket" : "HTTP") +
               (info.param.estimate == Estimate::healed ? "Healed" : "Learned") +
               std::to_string(info.param.connections);
    });

INSTANTIATE_TEST_SUITE_P(Roads, AnswerEstimateOnEachRoad, ::testing::Values(Road::socket, Road::http),
                         [](const ::testing::TestParamInfo<Road>& info) {
                             return info.param == Road::socket ? std::string("Socket") : std::string("HTTP");
                         });

} // namespace
} // namespace quorvel::e2e
