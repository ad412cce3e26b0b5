#include "QuorvelCore/Assistants/AssistantHolding.h"

#include "QuorvelCore/Assistants/AssistantConfigFile.h"
#include "QuorvelCore/Assistants/AssistantSetup.h"
#include "QuorvelCore/Encoding/JSONText.h"
#include "QuorvelCore/Encoding/TOMLSyntax.h"
#include "QuorvelCore/Support/JSONEscape.h"

#include <array>

namespace quorvel {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

/// The members an entry names its address by, across the assistants' formats.
constexpr std::array<std::string_view, 5> urlMembers{"url", "httpUrl", "serverUrl", "baseUrl", "uri"};

std::string_view fileName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

/// An entry as read: its command, its address, its "Authorization" header, and its text.
struct Entry {
    std::optional<std::string> command;
    std::optional<std::string> url;
    std::optional<std::string> authorization;
    std::string text;
};

/// The entry's text with its "Authorization" header's secret masked, its scheme kept.
std::string maskedText(const Entry& entry) {
    std::string text = entry.text;
    if (!entry.authorization || entry.authorization->empty()) {
        return text;
    }
    const std::string& secret = *entry.authorization;
    constexpr std::string_view bearer = "Bearer ";
    const std::string mask = secret.starts_with(bearer) && secret.size() > bearer.size()
                                 ? std::string(bearer) + std::string(AssistantHolding::maskedSecret)
                                 : std::string(AssistantHolding::maskedSecret);
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + mask.size())) {
        text.replace(at, secret.size(), mask);
    }
    return text;
}

AssistantHolding judge(const Entry& entry, std::string_view pipePath, std::string_view url,
                       const std::optional<AccessKey>& token) {
    using Case = AssistantHolding::Case;
    const auto held = [&entry](Case kind, bool current = false) {
        return AssistantHolding{kind, current, maskedText(entry)};
    };
    if (entry.url) {
        if (*entry.url != url) {
            return held(Case::otherEntry);
        }
        if (!entry.authorization) {
            return held(Case::bareAddress);
        }
        return held(Case::token, token && *entry.authorization == AssistantSetup::authorizationValue(*token));
    }
    if (entry.command && !entry.command->empty() && fileName(*entry.command) == fileName(pipePath)) {
        return held(Case::bridge);
    }
    return held(Case::otherEntry);
}

const std::string* text(const JSONText* value) {
    return value != nullptr ? value->stringValue() : nullptr;
}

std::optional<Entry> jsonEntry(const ConfigFileEdit& file, std::string_view present) {
    const JSONText root = JSONText::parse(present);
    const JSONText* servers = root.child(file.rootKey);
    const JSONText* entry = servers != nullptr ? servers->child(file.serverKey) : nullptr;
    if (entry == nullptr) {
        return std::nullopt;
    }
    Entry read;
    read.text = JSONEscape::quoted(file.serverKey) + ": " + entry->encoded(true);
    if (const JSONText* command = entry->child("command")) {
        if (const std::string* single = command->stringValue()) {
            read.command = *single;
        } else if (const JSONText::Array* words = command->arrayValue(); words && !words->empty()) {
            if (const std::string* first = words->front().stringValue()) {
                read.command = *first;
            }
        }
    }
    for (std::string_view member : urlMembers) {
        if (const std::string* address = text(entry->child(member))) {
            read.url = *address;
            break;
        }
    }
    if (const JSONText* headers = entry->child("headers")) {
        if (const std::string* value = text(headers->child("Authorization"))) {
            read.authorization = *value;
        }
    }
    return read;
}

std::optional<Entry> tomlEntry(const ConfigFileEdit& file, std::string_view present,
                               std::optional<std::string>& problem) {
    const TOMLSyntax::TableTexts table = TOMLSyntax::tableTexts(present, {file.rootKey, file.serverKey});
    if (table.problem) {
        problem = ConfigFileRefusal::notValidTOML(*table.problem).what();
        return std::nullopt;
    }
    if (!table.present) {
        return std::nullopt;
    }
    const auto found = [&table](std::string_view key) -> std::optional<std::string> {
        const auto at = table.texts.find(std::string(key));
        return at != table.texts.end() ? std::optional(at->second) : std::nullopt;
    };
    Entry read{found("command"), std::nullopt, found("http_headers.Authorization"), {}};
    read.text = "[" + file.rootKey + "." + file.serverKey + "]";
    for (const auto& [key, value] : table.texts) {
        read.text += "\n" + key + " = " + JSONEscape::quoted(value);
    }
    for (std::string_view member : urlMembers) {
        if ((read.url = found(member))) {
            break;
        }
    }
    return read;
}

} // namespace

AssistantHolding AssistantHolding::read(const ConfigFileEdit& file, const std::optional<std::string>& text,
                                        std::string_view pipePath, std::string_view url,
                                        const std::optional<AccessKey>& token) {
    if (!text) {
        return {Case::nothing};
    }
    std::string_view present = *text;
    if (present.starts_with(byteOrderMark)) {
        present.remove_prefix(byteOrderMark.size());
    }
    if (isBlank(present)) {
        return {Case::nothing};
    }
    std::optional<Entry> entry;
    std::optional<std::string> problem;
    if (file.format == SetupFormat::toml) {
        entry = tomlEntry(file, present, problem);
    } else {
        try {
            entry = jsonEntry(file, present);
        } catch (const JSONTextError& error) {
            problem = ConfigFileRefusal::notUnderstood(error.located(present)).what();
        }
    }
    if (problem) {
        AssistantHolding unreadable{Case::unreadable};
        unreadable.problem = std::move(*problem);
        return unreadable;
    }
    return entry ? judge(*entry, pipePath, url, token) : AssistantHolding{Case::nothing};
}

bool AssistantHolding::isTakenBy(EndpointAuth mode) const {
    switch (mode) {
    case EndpointAuth::open:
        return holdsAddress();
    case EndpointAuth::token:
        return kind == Case::token && currentToken;
    case EndpointAuth::approval:
        break;
    }
    return kind == Case::bareAddress;
}

std::optional<ConnectionsPane::Way> AssistantHolding::way() const {
    if (kind == Case::bridge) {
        return ConnectionsPane::Way::direct;
    }
    if (holdsAddress()) {
        return ConnectionsPane::Way::local;
    }
    return std::nullopt;
}

AssistantHolding AssistantHoldings::of(Assistant assistant) const {
    const auto found = holdings_.find(assistant.value());
    return found != holdings_.end() ? found->second : AssistantHolding{};
}

namespace {

/// Where the record alone puts the assistant.
AssistantStanding standingByRecord(const AssistantStanding::Record& record) {
    using Case = AssistantStanding::Case;
    using Way = ConnectionsPane::Way;
    if (record.mark == AssistantSetupMark::setUp) {
        return {Case::setUp, record.way};
    }
    if (record.mark == AssistantSetupMark::copied) {
        return {Case::copied, record.way};
    }
    // Put on the address, then missed by a rewrite that no longer counts it set up.
    if (record.way == Way::local && record.wayStored) {
        return {Case::notUpdated, Way::local};
    }
    // Settings kept before ways were recorded: a connection Quorvel set up names it.
    if (record.way == Way::local) {
        return {Case::setUp, Way::local};
    }
    return {Case::none, record.way};
}

} // namespace

AssistantStanding AssistantStanding::of(const AssistantHolding& holding, const Record& record,
                                        EndpointAuth mode, bool addressOn) {
    using Held = AssistantHolding::Case;
    using Way = ConnectionsPane::Way;
    // An entry of Quorvel's in the file says where the assistant is, whatever was recorded.
    if (holding.kind == Held::bridge) {
        return {Case::setUp, Way::direct};
    }
    if (holding.holdsAddress()) {
        if (!addressOn) {
            return {Case::addressOff, Way::local};
        }
        return {holding.isTakenBy(mode) ? Case::setUp : Case::notUpdated, Way::local};
    }
    // Someone else's entry under Quorvel's name: whatever Quorvel once wrote there is gone.
    if (holding.kind == Held::otherEntry) {
        return {Case::elsewhere, record.way};
    }
    if (holding.kind == Held::unreadable) {
        return {Case::unreadable, record.way};
    }
    const AssistantStanding byRecord = standingByRecord(record);
    // The file Quorvel reads holds none of its entries: what was recorded no longer stands there.
    if (holding.kind == Held::nothing && byRecord.kind != Case::none) {
        return {Case::missing, byRecord.way};
    }
    // No file Quorvel reads, or not read yet: the record.
    return byRecord;
}

} // namespace quorvel
