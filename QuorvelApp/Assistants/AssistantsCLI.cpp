#include "QuorvelApp/Assistants/AssistantsCLI.h"

#include "QuorvelCore/Assistants/RecordedAssistantEffects.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace quorvel::AssistantsCLI {

namespace {

using Json = nlohmann::json;

/// The effects of a demo run, which only records what it would open and copy; nothing for a real run.
const RecordedAssistantEffects* recordedEffects(const AssistantLauncher& launcher) {
    return dynamic_cast<const RecordedAssistantEffects*>(&launcher.effects());
}

Json report(const AssistantSetupResult& result, Assistant assistant, const AssistantLauncher& launcher) {
    const RecordedAssistantEffects* recorded = recordedEffects(launcher);
    Json object{{"assistant", assistant.rawValue()},
                {"summary", result.summary(assistant, launcher.displayHome(),
                                           recorded != nullptr ? AssistantSetupResult::Effects::recorded
                                                               : AssistantSetupResult::Effects::performed)}};
    // What this run would have put on the clipboard.
    if (recorded != nullptr && recorded->clipboard() &&
        result.kind() == AssistantSetupResult::Case::copiedConfiguration) {
        object["clipboard"] = *recorded->clipboard();
    }
    if (!result.environment().empty()) {
        Json carried = Json::object();
        for (const auto& [name, value] : result.environment()) {
            carried[name] = value;
        }
        object["env"] = carried;
    }
    const auto insteadOf = [&] {
        if (result.insteadOf()) {
            object["insteadOf"] = *result.insteadOf();
        }
    };
    switch (result.kind()) {
    case AssistantSetupResult::Case::openedURL:
        object["outcome"] = "opened-url";
        object["url"] = result.url();
        break;
    case AssistantSetupResult::Case::ranCommand:
        object["outcome"] = "ran-command";
        object["command"] = result.command();
        break;
    case AssistantSetupResult::Case::wroteConfigFile:
        object["outcome"] = "wrote-config-file";
        object["path"] = result.path();
        insteadOf();
        break;
    case AssistantSetupResult::Case::copiedConfiguration:
        object["outcome"] = "copied-configuration";
        object["destination"] = result.destination();
        insteadOf();
        break;
    case AssistantSetupResult::Case::configurationNotCopied:
        object["outcome"] = "configuration-not-copied";
        object["destination"] = result.destination();
        object["text"] = result.configuration();
        insteadOf();
        break;
    case AssistantSetupResult::Case::failed:
        object["outcome"] = "failed";
        object["reason"] = result.reason();
        break;
    case AssistantSetupResult::Case::openedClaudeExtension:
        object["outcome"] = "opened-claude-extension";
        break;
    }
    return object;
}

void print(std::ostream& out, const Json& value) {
    std::string text;
    try {
        text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception&) {
        text = "{}";
    }
    out << text << '\n';
    out.flush();
}

int error(std::ostream& err, std::string_view message) {
    err << "assistants: " << message << '\n';
    err.flush();
    return 1;
}

int statusOf(const AssistantSetupResult& result) {
    return result.kind() == AssistantSetupResult::Case::failed ? 1 : 0;
}

/// Why a setup set nothing up: the result is a failure, or its configuration is on no clipboard either.
std::optional<std::string> nothingSetUp(const AssistantSetupResult& result) {
    switch (result.kind()) {
    case AssistantSetupResult::Case::failed:
        return result.reason();
    case AssistantSetupResult::Case::configurationNotCopied: {
        std::string reason = "there is no clipboard to put the configuration on";
        return result.insteadOf() ? *result.insteadOf() + "; " + reason : reason;
    }
    default:
        return std::nullopt;
    }
}

/// Why the entry would name a grants file that is not there; nothing when it names none or an existing one.
std::optional<std::string> missingGrantsFile(const AssistantLauncher& launcher) {
    for (const auto& [name, value] : launcher.bridgeEnvironment()) {
        std::error_code failed;
        if (name == "QUORVEL_GRANTS_FILE" && !std::filesystem::exists(value, failed)) {
            return "QUORVEL_GRANTS_FILE names " + value +
                   ", which does not exist: the Quorvel this entry starts would switch every app off. Write "
                   "the JSON array of the apps to switch on there first, e.g. [\"messages\"]";
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<Request> request(std::span<const std::string> arguments) {
    if (arguments.size() < 2 || arguments[1] != "assistants") {
        return std::nullopt;
    }
    // A complete command takes no further word.
    const auto complete = [&](Request done, std::size_t length) {
        if (arguments.size() > length) {
            return Request{Request::Case::usage, {}, arguments[length]};
        }
        return done;
    };
    if (arguments.size() >= 3 && (arguments[2] == "--help" || arguments[2] == "-h")) {
        return complete(Request{Request::Case::help, {}, {}}, 3);
    }
    if (arguments.size() >= 3 && arguments[2] == "list") {
        return complete(Request{Request::Case::list, {}, {}}, 3);
    }
    if (arguments.size() >= 4 && arguments[2] == "set-up") {
        return complete(Request{Request::Case::setUp, arguments[3], {}}, 4);
    }
    if (arguments.size() >= 4 && arguments[2] == "configuration") {
        return complete(Request{Request::Case::configuration, arguments[3], {}}, 4);
    }
    if (arguments.size() >= 3 && arguments[2] != "set-up" && arguments[2] != "configuration") {
        return Request{Request::Case::unknownCommand, {}, arguments[2]};
    }
    return Request{Request::Case::usage, {}, {}};
}

int run(const Request& request, const MakeLauncher& makeLauncher, std::ostream& out, std::ostream& err) {
    if (request.kind == Request::Case::help) {
        out << helpText;
        out.flush();
        return 0;
    }
    if (request.kind == Request::Case::usage && !request.extra.empty()) {
        err << "assistants: unexpected argument \"" << request.extra << "\"\n" << usageText << '\n';
        err.flush();
        return 1;
    }
    if (request.kind == Request::Case::unknownCommand) {
        err << "assistants: unknown command \"" << request.extra
            << "\"; the commands are list, set-up and configuration\n"
            << usageText << '\n';
        err.flush();
        return 1;
    }
    std::optional<AssistantLauncher> made;
    try {
        made.emplace(makeLauncher());
    } catch (const std::exception& failure) {
        return error(err, failure.what());
    }
    const AssistantLauncher& launcher = *made;

    if (request.kind == Request::Case::usage) {
        err << usageText << '\n';
        err.flush();
        return 1;
    }
    if (request.kind == Request::Case::list) {
        Json list = Json::array();
        for (Assistant assistant : Assistant::allCases()) {
            list.push_back({{"id", assistant.rawValue()},
                            {"displayName", assistant.displayName()},
                            {"installed", launcher.isInstalled(assistant)},
                            {"setupMethod", rawValue(assistant.setupMethod())},
                            {"restart", rawValue(assistant.restart())}});
        }
        print(out, list);
        return 0;
    }

    const std::optional<Assistant> assistant = Assistant::fromRawValue(request.identifier);
    if (!assistant) {
        std::string known;
        for (Assistant each : Assistant::allCases()) {
            known += known.empty() ? "" : ", ";
            known += each.rawValue();
        }
        return error(err, "no such assistant: " + request.identifier + " (the ids are " + known + ")");
    }

    if (const std::optional<std::string> problem = missingGrantsFile(launcher)) {
        return error(err, *problem);
    }
    if (request.kind == Request::Case::setUp) {
        const AssistantSetupResult result = launcher.setUp(*assistant);
        Json object = report(result, *assistant, launcher);
        if (const RecordedAssistantEffects* recorded = recordedEffects(launcher)) {
            object["opened"] = recorded->openedURLs();
        }
        const std::optional<std::string> nothing = nothingSetUp(result);
        if (nothing) {
            object["reason"] = *nothing;
        }
        print(out, object);
        return nothing ? 1 : 0;
    }

    // The configuration, copied: the one its set-up writes or copies in this environment.
    const AssistantSetupResult result = launcher.copyConfiguration(*assistant);
    Json object = report(result, *assistant, launcher);
    if (const std::optional<CopySnippet> found = launcher.snippet(*assistant)) {
        object["text"] = found->text;
        object["format"] = rawValue(found->format);
    }
    print(out, object);
    return statusOf(result);
}

} // namespace quorvel::AssistantsCLI
