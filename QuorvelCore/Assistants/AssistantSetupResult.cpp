// How one setup of an assistant went, and the sentence that says so.
#include "QuorvelCore/Assistants/AssistantSetupResult.h"

#include "QuorvelCore/Support/InWords.h"

namespace quorvel {

namespace {

/// `text` ending in one full stop: reasons carry none, but the fixed sentences some are made of do.
std::string sentence(std::string text) {
    if (!text.ends_with('.')) {
        text.push_back('.');
    }
    return text;
}

/// " Its entry carries A and B in "env", …" for an entry that carries variables; empty otherwise.
std::string carriedSentence(const AssistantSetupResult::Environment& environment, std::string_view subject) {
    if (environment.empty()) {
        return {};
    }
    std::vector<std::string> names;
    for (const auto& [variable, value] : environment) {
        names.push_back(variable);
    }
    return " " + std::string(subject) + " carries " + InWords::list(names) +
           " in \"env\", so its bridge reaches this Quorvel.";
}

} // namespace

std::string pathForDisplay(std::string_view path, std::string_view home) {
    if (!home.empty() && home != "/" && path.size() > home.size() && path.starts_with(home) &&
        path[home.size()] == '/') {
        return "~" + std::string(path.substr(home.size()));
    }
    return std::string(path);
}

std::optional<AssistantSetupMark> AssistantSetupResult::mark() const {
    switch (kind()) {
    case Case::copiedConfiguration:
        return AssistantSetupMark::copied;
    case Case::failed:
    case Case::configurationNotCopied:
        return std::nullopt;
    case Case::openedURL:
    case Case::ranCommand:
    case Case::wroteConfigFile:
    case Case::openedClaudeExtension:
        return AssistantSetupMark::setUp;
    }
    return std::nullopt;
}

std::string AssistantSetupResult::summary(Assistant assistant, std::string_view home, Effects effects) const {
    const bool recorded = effects == Effects::recorded;
    const std::string name(assistant.displayName());
    const auto goesIn = [this](std::string_view lead) {
        std::string line(lead);
        if (!text_.empty()) {
            line += " It goes in " + text_ + ".";
        }
        return line;
    };
    const auto withInsteadOf = [&](const std::string& tail) {
        return insteadOf_ ? name + " could not be set up here \u2014 " + *insteadOf_ + ". " + tail : tail;
    };
    switch (kind_) {
    case Case::openedURL:
        return recorded ? "This demo run opens nothing: the link that would ask " + name +
                              " to confirm is under \"opened\"."
                        : name + " is asking you to confirm.";
    case Case::ranCommand:
        return "Quorvel is set up in " + name + ".";
    case Case::wroteConfigFile: {
        // The file is the way that was left: the reason belongs to the same sentence.
        return "Quorvel is set up in " + name + ", in " + pathForDisplay(text_, home) +
               (insteadOf_ ? ", because " + *insteadOf_ : std::string()) + "." +
               carriedSentence(environment_, "Its entry");
    }
    case Case::copiedConfiguration:
        return withInsteadOf(goesIn(recorded ? "This demo run copies nothing: the configuration it would put "
                                               "on your clipboard is under \"clipboard\"."
                                             : "The configuration is on your clipboard.") +
                             carriedSentence(environment_, "It"));
    case Case::configurationNotCopied:
        return withInsteadOf(
            goesIn("There is no clipboard to put the configuration on, so here it is to copy.") +
            carriedSentence(environment_, "It"));
    case Case::failed:
        return sentence(name + " could not be set up: " + text_);
    case Case::openedClaudeExtension:
        break;
    }
    return name + " is showing its install prompt.";
}

std::string AssistantHTTPSetupResult::summary(Assistant assistant, std::string_view home) const {
    if (added_) {
        return added_->result.summary(assistant, home);
    }
    return sentence(std::string(assistant.displayName()) + " could not be connected over HTTP: " + reason_);
}

} // namespace quorvel
