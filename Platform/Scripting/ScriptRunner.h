// What runs scripts against other applications, and what a script answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::platform {

/// The reply of a script: a text, a list of replies, or something else (a number, a record) that the adapters
/// do not read.
struct ScriptDescriptor {
    std::optional<std::string> stringValue;
    bool isList = false;
    std::vector<ScriptDescriptor> items;

    static ScriptDescriptor text(std::string value) { return {std::move(value), false, {}}; }
    static ScriptDescriptor list(std::vector<ScriptDescriptor> items) {
        return {std::nullopt, true, std::move(items)};
    }
    static ScriptDescriptor other() { return {}; }

    std::int64_t numberOfItems() const { return isList ? static_cast<std::int64_t>(items.size()) : 0; }
    /// The item at a 1-based position; nothing past the end or when this is not a list.
    const ScriptDescriptor* itemAt(std::int64_t position) const {
        if (!isList || position < 1 || position > numberOfItems()) {
            return nullptr;
        }
        return &items[static_cast<std::size_t>(position - 1)];
    }
    bool operator==(const ScriptDescriptor&) const = default;
};

/// The error of a script that ran and failed: its number and message, each when the system gave one.
struct ScriptError {
    std::optional<std::int64_t> number;
    std::optional<std::string> message;
    bool operator==(const ScriptError&) const = default;
};

/// What running a script gave: it did not compile, it failed with an error, or it replied.
struct ScriptOutcome {
    enum class Kind { compileFailure, failure, reply };
    Kind kind;
    ScriptError error;
    ScriptDescriptor reply;

    static ScriptOutcome compileFailure() { return {Kind::compileFailure, {}, {}}; }
    static ScriptOutcome failure(ScriptError error) { return {Kind::failure, std::move(error), {}}; }
    static ScriptOutcome replied(ScriptDescriptor reply) { return {Kind::reply, {}, std::move(reply)}; }
};

/// Runs script source against another application (Apple events on the Mac).
class ScriptRunner {
public:
    virtual ~ScriptRunner() = default;
    /// Whether this system has applications that answer scripts at all; false only where it has none, so
    /// that nothing can be granted, read or saved. Callable from any thread.
    virtual bool reachable() const { return true; }
    /// Compiles and runs `source`; blocks until the script ends.
    virtual ScriptOutcome run(const std::string& source) = 0;
};

/// The Linux runner: no application here answers Apple events, so every script fails with a message that says
/// so (and no error number).
class UnavailableScriptRunner final : public ScriptRunner {
public:
    static constexpr const char* message = "scripting other applications is not available on this system";
    bool reachable() const override { return false; }
    ScriptOutcome run(const std::string& source) override;
};

} // namespace quorvel::platform
