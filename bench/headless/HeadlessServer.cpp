/*
 * Runs the program under measurement as a child process whose home, config, data and socket paths
 * all lie in one temporary folder. The constructor prepares the folder, start() spawns the process
 * with an environment built on those paths, and connect() or serve() then waits until it can be
 * used. Calls that read the process need an earlier start(), because process_ is null until then.
 * The destructor ends the child before the folder member is destroyed.
 */
#include "HeadlessServer.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace quorvel::headless {

// folder_ is declared before socketPath_ in the class, so it already exists when the socket path
// is derived from it.
HeadlessServer::HeadlessServer()
    : socketPath_(folder_.file("q.sock")) {
    for (const char* name : {"home", "config", "data", "assistant"}) {
        std::filesystem::create_directory(folder_.file(name));
    }
}

void HeadlessServer::start(const ApplicationProcess::Environment& extra) {
    ApplicationProcess::Environment environment{
        {"HOME", folder_.file("home")},
        {"XDG_CONFIG_HOME", folder_.file("config")},
        {"XDG_DATA_HOME", folder_.file("data")},
        {"QUORVEL_ASSISTANT_HOME", folder_.file("assistant")},
        {"QUORVEL_SOCKET", socketPath_},
        {"TZ", "Europe/London"},
        {"QUORVEL_HEADLESS", "1"},
        {"QUORVEL_ADAPTERS", "fake"},
        {"QUORVEL_FIXTURES", QUORVEL_DEMO_FIXTURES},
        {"QUORVEL_FAKE_NOW", "2026-03-11T09:30:00Z"},
    };
    // Applied last, so a caller's value wins over the default of the same name.
    for (const auto& [name, value] : extra) {
        environment[name] = value;
    }
    // Another build's program may be measured with the same benchmark.
    const char* const other = std::getenv("QUORVEL_BENCH_APP");
    // A path given to setProgram() comes first, then a non-empty QUORVEL_BENCH_APP, then this
    // build's program. An empty variable counts as unset.
    const std::string program = !program_.empty() ? program_ : other && *other ? other : QUORVEL_APP_PATH;
    process_ = std::make_unique<ApplicationProcess>(program, environment);
}

bool HeadlessServer::serve(const ApplicationProcess::Environment& extra) {
    start(extra);
    return process_->waitForError("headless: serving MCP");
}

// Follows the default config folder; an XDG_CONFIG_HOME passed through `extra` does not change
// this path.
std::string HeadlessServer::defaultsFile() const {
    return folder_.file("config") + "/com.orvantide.quorvel/defaults.json";
}

HeadlessServer::~HeadlessServer() {
    if (process_) {
        process_->signal(SIGTERM);
        process_->waitForExit();
    }
}

std::unique_ptr<SocketClient> HeadlessServer::connect(std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto client = std::make_unique<SocketClient>();
        if (client->connect(socketPath_)) {
            return client;
        }
        // Checked after an attempt, so even a zero limit gets one try.
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("Quorvel did not accept on " + socketPath_ + ":\n" + process_->error());
        }
        // Yielding instead of sleeping adds no fixed delay to the startup time measured through
        // this call.
        std::this_thread::yield();
    }
}

std::int64_t HeadlessServer::residentBytes() const {
    std::ifstream status("/proc/" + std::to_string(process_->pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // "VmRSS:   20480 kB" gives 20480 * 1024 = 20971520; stoll skips the leading blanks
            // and stops before the unit.
            return std::stoll(line.substr(6)) * 1024; // the kernel reports kB
        }
    }
    // Also reached when the status file cannot be opened, for instance because the process is
    // gone.
    throw std::runtime_error("no VmRSS for process " + std::to_string(process_->pid()));
}

bool HeadlessServer::serveWithALargeNote(std::size_t bytes) {
    namespace fs = std::filesystem;
    const fs::path fixtures = folder_.file("fixtures");
    // Existing files are not overwritten, so a second call on the same object throws here.
    fs::copy(QUORVEL_DEMO_FIXTURES, fixtures, fs::copy_options::recursive);
    const fs::path notesFile = fixtures / "notes" / "notes.json";
    nlohmann::json notes = nlohmann::json::parse(std::ifstream(notesFile));
    const std::string sentence = "The quick brown fox jumps over the lazy dog. ";
    std::string body;
    body.reserve(bytes + sentence.size());
    while (body.size() < bytes) {
        body += sentence;
    }
    // The loop may overshoot by part of a sentence: for 100 bytes it writes three of 45, 135 in
    // all, and this cuts the body to 100.
    body.resize(bytes);
    notes.push_back({{"id", "note-big"}, {"name", "Big"}, {"body", std::move(body)}});
    // The temporary stream closes at the end of this statement, so the file is flushed before the
    // process starts.
    std::ofstream(notesFile) << notes.dump();
    return serve({{"QUORVEL_FIXTURES", fixtures.string()}});
}

} // namespace quorvel::headless
