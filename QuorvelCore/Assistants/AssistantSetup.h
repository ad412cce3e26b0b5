#pragma once

#include "QuorvelCore/Access/AccessKey.h"
#include "QuorvelCore/AssistantIdentity/Assistant.h"
#include "QuorvelCore/Assistants/SetupAction.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

/// What it takes to set each assistant up, as plain values: for the bridge program (the absolute
/// `pipePath`), or for the loopback HTTP endpoint (`url`, and the endpoint token as `key`). Nothing here
/// acts or fails.
namespace AssistantSetup {

/// The entry's name in every file, command and link.
inline constexpr std::string_view serverKey = "quorvel";
/// The name where an assistant shows a title.
inline constexpr std::string_view serverDisplayName = "Quorvel";
/// Where the generic snippets go.
inline constexpr std::string_view genericDestination = "your AI assistant's MCP settings";
/// What stands in a shown text in place of the key.
inline constexpr std::string_view redactedKey = "<the access key>";

// The bridge.

SetupAction action(Assistant assistant, std::string_view pipePath);
/// The configuration file Quorvel knows for the assistant, for the ten that have one.
std::optional<ConfigFileEdit> configFileEdit(Assistant assistant, std::string_view pipePath);
/// The assistant's own text to paste; empty (no destination, `fields`, no text) for those without one.
CopySnippet copySnippet(Assistant assistant, std::string_view pipePath);
/// The snippet's destination when it has one, else the file's path, else the generic destination.
std::string copyDestination(Assistant assistant, std::string_view pipePath);
/// The standard document under "mcpServers", for any assistant.
CopySnippet genericSnippet(std::string_view pipePath);
/// VS Code's own "mcp.json" document under "servers", to paste through "MCP: Open User Configuration".
CopySnippet vsCodeSnippet(std::string_view pipePath, bool insiders);

std::vector<std::string> claudeCodeCommand(std::string_view pipePath);
std::vector<std::string> codexCommand(std::string_view pipePath);
std::vector<std::string> geminiCommand(std::string_view pipePath);
std::vector<std::string> copilotCommand(std::string_view pipePath);
std::vector<std::string> openCodeCommand(std::string_view pipePath);

std::string cursorDeeplink(std::string_view pipePath);
std::string vsCodeDeeplink(std::string_view pipePath, bool insiders);
std::string kiroInstallLink(std::string_view pipePath);
std::string cherryStudioDeeplink(std::string_view pipePath);

ConfigFileEdit claudeCodeConfig(std::string_view pipePath);
ConfigFileEdit cursorConfig(std::string_view pipePath);
ConfigFileEdit codexConfig(std::string_view pipePath);
ConfigFileEdit lmStudioConfig(std::string_view pipePath);
ConfigFileEdit kiroConfig(std::string_view pipePath);
ConfigFileEdit clineConfig(std::string_view pipePath);
ConfigFileEdit anythingLLMConfig(std::string_view pipePath);
ConfigFileEdit geminiConfig(std::string_view pipePath);
ConfigFileEdit copilotConfig(std::string_view pipePath);
ConfigFileEdit openCodeConfig(std::string_view pipePath);

/// Variables the bridge's entry carries for it ("QUORVEL_SOCKET" and the like), in order.
using BridgeEnvironment = std::vector<std::pair<std::string, std::string>>;
/// The edit with `environment` in its entry: "env" ("environment" for OpenCode's "mcp"), or the entry's TOML
/// sub-table "env"; unchanged when `environment` is empty.
ConfigFileEdit withEnvironment(ConfigFileEdit edit, const BridgeEnvironment& environment);
/// The same for a JSON snippet holding one server entry; other formats, whose assistants take no variables
/// this way, come back unchanged.
CopySnippet withEnvironment(CopySnippet snippet, const BridgeEnvironment& environment);

/// Whether the assistant's own link or command registers the bridge, which then carries no variables.
bool registersWithoutEnvironment(Assistant assistant);
/// The bridge's entry as it is shown, printed and copied, carrying `environment`: the assistant's own
/// snippet, else its file's entry as a snippet for that file; else, when `environment` is not empty and only
/// a link would register the bridge, the entry to paste into the assistant's own file (VS Code's
/// "mcp.json"); nothing for the others.
std::optional<CopySnippet> bridgeSnippet(Assistant assistant, std::string_view pipePath,
                                         const BridgeEnvironment& environment);
/// `genericSnippet` carrying `environment`.
CopySnippet genericSnippet(std::string_view pipePath, const BridgeEnvironment& environment);

// The HTTP endpoint. A `key` given is written as the bearer credential of an "Authorization" header.

/// Nothing for the assistants that cannot use HTTP.
std::optional<SetupAction> httpAction(Assistant assistant, std::string_view url, const AccessKey& key);
std::optional<ConfigFileEdit> httpConfigFileEdit(Assistant assistant, std::string_view url,
                                                 const std::optional<AccessKey>& key);
/// Empty for the assistants that cannot use HTTP.
CopySnippet httpCopySnippet(Assistant assistant, std::string_view url, const std::optional<AccessKey>& key);
/// The HTTP document under "mcpServers" with "type" "http" and no header, for any assistant.
CopySnippet genericHTTPSnippet(std::string_view url);
/// "Bearer " and the key's text.
std::string authorizationValue(const AccessKey& key);
/// `text` with every occurrence of the key's text replaced by `redactedKey`.
std::string redactingKey(const AccessKey& key, std::string_view text);

std::vector<std::string> claudeCodeHTTPCommand(std::string_view url, const AccessKey& key);
std::vector<std::string> copilotHTTPCommand(std::string_view url, const AccessKey& key);

ConfigFileEdit claudeCodeHTTPConfig(std::string_view url, const std::optional<AccessKey>& key);
ConfigFileEdit cursorHTTPConfig(std::string_view url, const std::optional<AccessKey>& key);
ConfigFileEdit codexHTTPConfig(std::string_view url, const std::optional<AccessKey>& key);
ConfigFileEdit lmStudioHTTPConfig(std::string_view url, const std::optional<AccessKey>& key);
ConfigFileEdit kiroHTTPConfig(std::string_view url, const std::optional<AccessKey>& key);
ConfigFileEdit clineHTTPConfig(std::string_view url, const std::optional<AccessKey>& key);
ConfigFileEdit anythingLLMHTTPConfig(std::string_view url, const std::optional<AccessKey>& key);
ConfigFileEdit geminiHTTPConfig(std::string_view url, const std::optional<AccessKey>& key);
ConfigFileEdit copilotHTTPConfig(std::string_view url, const std::optional<AccessKey>& key);
ConfigFileEdit openCodeHTTPConfig(std::string_view url, const std::optional<AccessKey>& key);

} // namespace AssistantSetup

} // namespace quorvel
