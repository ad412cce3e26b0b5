#include "Platform/Scripting/ScriptRunner.h"

namespace quorvel::platform {

ScriptOutcome UnavailableScriptRunner::run(const std::string&) {
    return ScriptOutcome::failure(ScriptError{std::nullopt, std::string(message)});
}

} // namespace quorvel::platform
