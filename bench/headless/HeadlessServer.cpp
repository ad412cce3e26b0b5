#include "HeadlessServer.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace quorvel::headless {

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
    for (const auto& [name, value] : extra) {
        environment[name] = value;
    }
    process_ = std::make_unique<ApplicationProcess>(QUORVEL_APP_PATH, environment);
}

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
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("Quorvel did not accept on " + socketPath_ + ":\n" + process_->error());
        }
        std::this_thread::yield();
    }
}

std::int64_t HeadlessServer::residentBytes() const {
    std::ifstream status("/proc/" + std::to_string(process_->pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoll(line.substr(6)) * 1024; // the kernel reports kB
        }
    }
    throw std::runtime_error("no VmRSS for process " + std::to_string(process_->pid()));
}

} // namespace quorvel::headless
