// What it takes to set each assistant up: configurations, snippets, commands and install links.
#include "QuorvelCore/Assistants/AssistantSetup.h"

#include "QuorvelCore/Encoding/JSONText.h"
#include "QuorvelCore/Support/Base64.h"
#include "QuorvelCore/Support/PercentEncoding.h"

#include <utility>

namespace quorvel::AssistantSetup {

namespace {

/// Install links are read by the assistants' own applications, which decode what a browser writes.
std::string linkEncoded(std::string_view text) {
    // The link builders call this last, on text that is already JSON or Base64, so quotes, braces,
    // "&", "+" or "=" inside a value cannot end or split the query of the link.
    return PercentEncoding::encoded(text, PercentEncoding::Unreserved::uriComponent);
}

using Members = JSONText::Object;

JSONText text(std::string_view value) {
    return JSONText::string(std::string(value));
}

/// The document {rootKey: {"quorvel": entry}}, printed pretty.
std::string serversDocument(std::string_view rootKey, JSONText entry) {
    // The nesting is built from the inside out: the entry goes under the server's key, and that
    // object under `rootKey`. With root "mcpServers" and an entry {"command": "/p"} the result is
    // {"mcpServers": {"quorvel": {"command": "/p"}}}. `jsonWithEnvironment` relies on this shape,
    // with the servers' key as the first member of the root.
    const JSONText servers = JSONText::object({{std::string(serverKey), std::move(entry)}});
    return JSONText::object({{std::string(rootKey), servers}}).encoded(true);
}

/// The standard entry of the bridge: "type": "stdio" when asked, "command", "args": [] when asked, then the
/// extra members.
JSONText bridgeEntry(std::string_view pipePath, bool includeType, bool emptyArgs, Members extras = {}) {
    // Members are a list, so the order of the calls below is the order in which they are put into
    // the object. For the path "/p" with both flags set and no extras the entry is {"type":
    // "stdio", "command": "/p", "args": []}.
    Members members;
    if (includeType) {
        members.push_back({"type", text("stdio")});
    }
    members.push_back({"command", text(pipePath)});
    if (emptyArgs) {
        members.push_back({"args", JSONText::array()});
    }
    for (JSONText::Member& extra : extras) {
        members.push_back(std::move(extra));
    }
    return JSONText::object(std::move(members));
}

// Joins the two steps above for the assistants that take the common entry shape. Those whose entry
// differs, such as Copilot and OpenCode, build the entry by hand and call `serversDocument`
// themselves.
std::string mcpServersJSON(std::string_view rootKey, std::string_view pipePath, bool includeType,
                           bool emptyArgs, Members extras = {}) {
    return serversDocument(rootKey, bridgeEntry(pipePath, includeType, emptyArgs, std::move(extras)));
}

// The list under "autoApprove" is left empty, so it names no tool. Kiro and Cline get these two
// members in both their bridge and their HTTP entries, so a change here reaches all four
// configurations and the Kiro link.
Members disabledAndAutoApprove() {
    return {{"disabled", JSONText::boolean(false)}, {"autoApprove", JSONText::array()}};
}

/// Label, ": " and value, one pair a line, no final line feed.
std::string fields(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [label, value] : pairs) {
        // The line feed goes before each pair but the first. Testing `out` is enough to tell the
        // first one, because every pair adds at least ": " even when its label and value are
        // empty.
        if (!out.empty()) {
            out.push_back('\n');
        }
        out += label + ": " + value;
    }
    return out;
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        // An empty `out` is taken as "no line yet", so an empty string at the head of the list
        // would add no line break. The lists passed here begin with "extensions:".
        if (!out.empty()) {
            out.push_back('\n');
        }
        out += line;
    }
    return out;
}

// `rootKey` and the server's key are stored beside the snippet, so they must name the same place
// that the snippet itself nests its entry in. A caller that builds its own document has to pass
// the same root key to both.
ConfigFileEdit jsonEdit(std::string path, std::string rootKey, std::string snippet) {
    return ConfigFileEdit{std::move(path), SetupFormat::json, std::move(rootKey), std::string(serverKey),
                          std::move(snippet)};
}

ConfigFileEdit asEdit(std::string path, std::string rootKey, std::string_view pipePath, bool includeType,
                      bool emptyArgs, Members extras = {}) {
    // The snippet must be finished before the next line: it reads `rootKey`, which is then moved
    // away. Folding both into one call would leave the order of the two to the compiler, and the
    // document could end up with an empty root key.
    std::string snippet = mcpServersJSON(rootKey, pipePath, includeType, emptyArgs, std::move(extras));
    return jsonEdit(std::move(path), std::move(rootKey), std::move(snippet));
}

// Each word stays an argument of its own and the path is appended as a single element, so a path
// with spaces needs no quoting here. For `codexCommand` and "/opt/q" the result is codex, mcp,
// add, quorvel, --, /opt/q.
std::vector<std::string> command(std::initializer_list<std::string_view> words, std::string_view last) {
    std::vector<std::string> out(words.begin(), words.end());
    out.emplace_back(last);
    return out;
}

/// The HTTP entry: "type" when given, the URL under `urlMember`, the "Authorization" header when a key is
/// given, then the extra members.
JSONText httpEntry(std::string_view url, const std::optional<AccessKey>& key,
                   std::optional<std::string_view> type, std::string_view urlMember, Members extras = {}) {
    // The name of the URL member differs between assistants: most calls pass "url", Gemini
    // "httpUrl", Windsurf "serverUrl" and Cherry Studio "baseUrl". With type "http", URL "U" and
    // key "k" the entry is {"type": "http", "url": "U", "headers": {"Authorization": "Bearer k"}}.
    Members members;
    if (type) {
        members.push_back({"type", text(*type)});
    }
    members.push_back({std::string(urlMember), text(url)});
    // Without a key the "headers" member is left out altogether rather than written empty.
    if (key) {
        members.push_back({"headers", JSONText::object({{"Authorization", text(authorizationValue(*key))}})});
    }
    for (JSONText::Member& extra : extras) {
        members.push_back(std::move(extra));
    }
    return JSONText::object(std::move(members));
}

std::string httpServerJSON(std::string_view rootKey, std::string_view url,
                           const std::optional<AccessKey>& key, std::optional<std::string_view> type,
                           std::string_view urlMember, Members extras = {}) {
    return serversDocument(rootKey, httpEntry(url, key, type, urlMember, std::move(extras)));
}

ConfigFileEdit httpEdit(std::string path, std::string rootKey, std::string_view url,
                        const std::optional<AccessKey>& key, std::optional<std::string_view> type,
                        std::string_view urlMember, Members extras = {}) {
    // As in `asEdit`, the snippet is made first because `rootKey` is moved from in the next
    // statement.
    std::string snippet = httpServerJSON(rootKey, url, key, type, urlMember, std::move(extras));
    return jsonEdit(std::move(path), std::move(rootKey), std::move(snippet));
}

// These destinations are shared by the bridge snippets and the HTTP snippets, so both routes send
// the user to the same place. Destinations used on one route alone, or differing between the two,
// are written at their case.
constexpr std::string_view kCherryDestination =
    "Cherry Studio \u203A Settings \u203A MCP Server \u203A Add Server \u203A Import from JSON";
constexpr std::string_view kRaycastDestination = "Raycast \u203A Install MCP Server";
constexpr std::string_view kVSCodeDestination = "VS Code \u203A MCP: Open User Configuration";
constexpr std::string_view kVSCodeInsidersDestination =
    "VS Code Insiders \u203A MCP: Open User Configuration";

} // namespace

// The bridge.

std::vector<std::string> claudeCodeCommand(std::string_view pipePath) {
    // The "--" ends the options of the assistant's own command line, so what follows is taken as
    // the server's command. The Gemini command has no such separator and puts the path straight
    // after the name.
    return command({"claude", "mcp", "add", "--scope", "user", "quorvel", "--"}, pipePath);
}
std::vector<std::string> codexCommand(std::string_view pipePath) {
    return command({"codex", "mcp", "add", "quorvel", "--"}, pipePath);
}
std::vector<std::string> geminiCommand(std::string_view pipePath) {
    return command({"gemini", "mcp", "add", "--scope", "user", "quorvel"}, pipePath);
}
std::vector<std::string> copilotCommand(std::string_view pipePath) {
    return command({"copilot", "mcp", "add", "quorvel", "--"}, pipePath);
}
std::vector<std::string> openCodeCommand(std::string_view pipePath) {
    return command({"opencode", "mcp", "add", "quorvel", "--"}, pipePath);
}

std::string cursorDeeplink(std::string_view pipePath) {
    // Only the bare entry is packed, since the server's name travels in the link's own "name"
    // parameter. The JSON is compact, then Base64, then percent-encoded; the reader undoes these
    // steps in reverse, so their order matters.
    const std::string config = bridgeEntry(pipePath, true, false).encoded(false);
    return "cursor://anysphere.cursor-deeplink/mcp/install?name=quorvel&config=" +
           linkEncoded(Base64::encoded(config));
}

std::string vsCodeDeeplink(std::string_view pipePath, bool insiders) {
    // Here the name is a member of the JSON itself, because the whole query is one encoded object
    // with no parameter name before it. That is why the entry is built by hand and not by
    // `bridgeEntry`, which writes no name.
    const JSONText config =
        JSONText::object({{"name", text(serverKey)}, {"type", text("stdio")}, {"command", text(pipePath)}});
    return std::string(insiders ? "vscode-insiders" : "vscode") + ":mcp/install?" +
           linkEncoded(config.encoded(false));
}

std::string kiroInstallLink(std::string_view pipePath) {
    // Unlike the Cursor link, the JSON is percent-encoded directly, with no Base64 step between.
    const std::string config = bridgeEntry(pipePath, false, false, disabledAndAutoApprove()).encoded(false);
    return "https://kiro.dev/launch/mcp/add?name=quorvel&config=" + linkEncoded(config);
}

std::string cherryStudioDeeplink(std::string_view pipePath) {
    // The link carries a whole "mcpServers" document, not a bare entry. The server is named twice:
    // `serverKey` is the key in the map and `serverDisplayName` the "name" member inside the
    // entry.
    const JSONText entry = JSONText::object(
        {{"name", text(serverDisplayName)}, {"type", text("stdio")}, {"command", text(pipePath)}});
    const JSONText document =
        JSONText::object({{"mcpServers", JSONText::object({{std::string(serverKey), entry}})}});
    return "cherrystudio://mcp/install?servers=" + linkEncoded(Base64::encoded(document.encoded(false)));
}

ConfigFileEdit claudeCodeConfig(std::string_view pipePath) {
    return asEdit("~/.claude.json", "mcpServers", pipePath, false, false);
}
ConfigFileEdit cursorConfig(std::string_view pipePath) {
    return asEdit("~/.cursor/mcp.json", "mcpServers", pipePath, true, false);
}
ConfigFileEdit codexConfig(std::string_view pipePath) {
    // The TOML table header is written out in the snippet, and the root key and server key beside
    // it must match its two parts. `JSONText::quote` serves for TOML too, whose basic strings are
    // also double-quoted with backslash escapes. Lines that `withEnvironment` appends later follow
    // this table.
    return ConfigFileEdit{"~/.codex/config.toml", SetupFormat::toml, "mcp_servers", std::string(serverKey),
                          "[mcp_servers.quorvel]\ncommand = " + JSONText::quote(pipePath)};
}
ConfigFileEdit lmStudioConfig(std::string_view pipePath) {
    return asEdit("~/.lmstudio/mcp.json", "mcpServers", pipePath, false, false);
}
ConfigFileEdit kiroConfig(std::string_view pipePath) {
    return asEdit("~/.kiro/settings/mcp.json", "mcpServers", pipePath, false, false,
                  disabledAndAutoApprove());
}
ConfigFileEdit clineConfig(std::string_view pipePath) {
    return asEdit("~/.cline/data/settings/cline_mcp_settings.json", "mcpServers", pipePath, false, false,
                  disabledAndAutoApprove());
}
ConfigFileEdit anythingLLMConfig(std::string_view pipePath) {
    return asEdit("~/.config/anythingllm-desktop/storage/plugins/anythingllm_mcp_servers.json", "mcpServers",
                  pipePath, false, false);
}
ConfigFileEdit geminiConfig(std::string_view pipePath) {
    return asEdit("~/.gemini/settings.json", "mcpServers", pipePath, false, false);
}
ConfigFileEdit copilotConfig(std::string_view pipePath) {
    // Built by hand because `bridgeEntry` can only write "stdio" as the type, while this entry
    // says "local". The "tools" list holds the single entry "*", as it does in
    // `copilotHTTPConfig`.
    const JSONText entry = JSONText::object({{"type", text("local")},
                                             {"command", text(pipePath)},
                                             {"args", JSONText::array()},
                                             {"tools", JSONText::array({text("*")})}});
    return jsonEdit("~/.copilot/mcp-config.json", "mcpServers", serversDocument("mcpServers", entry));
}
ConfigFileEdit openCodeConfig(std::string_view pipePath) {
    // "command" is an array here, with the path as its only element, and there is no "args"
    // member. The root key "mcp" also decides the name under which `jsonWithEnvironment` stores
    // the variables.
    const JSONText entry =
        JSONText::object({{"type", text("local")}, {"command", JSONText::array({text(pipePath)})}});
    return jsonEdit("~/.config/opencode/opencode.json", "mcp", serversDocument("mcp", entry));
}

namespace {

JSONText environmentObject(const BridgeEnvironment& environment) {
    Members members;
    for (const auto& [name, value] : environment) {
        members.push_back({name, text(value)});
    }
    return JSONText::object(std::move(members));
}

/// `document` with `environment` set in the entry `serverKey` under its first member (the servers' key).
std::optional<std::string> jsonWithEnvironment(const std::string& document,
                                               const BridgeEnvironment& environment) {
    // For {"mcpServers": {"quorvel": {"command": "/p"}}} and A = 1, the entry is found under the
    // first root member and gains "env": {"A": "1"}, and the document is printed pretty again.
    // `root` and `entry` point into `parsed`, so it has to stay alive and unchanged until the end.
    const JSONText parsed = JSONText::parse(document);
    const JSONText::Object* root = parsed.objectValue();
    // A document that is not an object, or is an empty one, has no servers' key to look under. The
    // callers answer the missing result by keeping their text as it was.
    if (root == nullptr || root->empty()) {
        return std::nullopt;
    }
    const std::string& rootKey = root->front().key;
    const JSONText* entry = root->front().value.child(serverKey);
    if (entry == nullptr) {
        return std::nullopt;
    }
    // The root key is the only sign of the format at this point: "mcp" is used by the OpenCode
    // configuration, whose entry calls the variables "environment". Another assistant with the
    // root key "mcp" would get that name too.
    const std::string_view name = rootKey == "mcp" ? "environment" : "env";
    // The change is carried outwards one level at a time, from entry to servers to document,
    // because `settingChild` hands back a changed value and `parsed` is const. The results are
    // dereferenced untested, which rests on each level being an object; the builders here write
    // them so.
    const auto changedEntry = entry->settingChild(name, environmentObject(environment));
    const auto changedServers = root->front().value.settingChild(serverKey, *changedEntry);
    return parsed.settingChild(rootKey, *changedServers)->encoded(true);
}

} // namespace

// Takes the edit by value and hands it back, changing only the snippet; path, format and keys stay
// as they were. With no variables the snippet is returned untouched, without being parsed or
// printed again.
ConfigFileEdit withEnvironment(ConfigFileEdit edit, const BridgeEnvironment& environment) {
    if (environment.empty()) {
        return edit;
    }
    if (edit.format == SetupFormat::toml) {
        // The variables become a table of their own, such as [mcp_servers.quorvel.env], after a
        // blank line. It has to come last: in TOML a key belongs to the nearest header above it,
        // so a "command" line added after this one would land among the variables.
        edit.snippet += "\n\n[" + edit.rootKey + "." + edit.serverKey + ".env]";
        for (const auto& [name, value] : environment) {
            // Names are written without quotes, so they must be valid as bare TOML keys: letters,
            // digits, "_" and "-". Values are quoted and escaped.
            edit.snippet += "\n" + name + " = " + JSONText::quote(value);
        }
        return edit;
    }
    if (auto document = jsonWithEnvironment(edit.snippet, environment)) {
        edit.snippet = std::move(*document);
    }
    return edit;
}

CopySnippet withEnvironment(CopySnippet snippet, const BridgeEnvironment& environment) {
    // Only JSON text can be parsed and changed, so field lists and YAML come back as they are,
    // without the variables.
    if (environment.empty() || snippet.format != SetupFormat::json) {
        return snippet;
    }
    if (auto document = jsonWithEnvironment(snippet.text, environment)) {
        snippet.text = std::move(*document);
    }
    return snippet;
}

// Picks the single way offered first for each assistant: run a command, open a link, write a file
// or copy text. Several of those registered by command or link also have a file edit in
// `configFileEdit`, so the two switches do not list the same assistants for files.
SetupAction action(Assistant assistant, std::string_view pipePath) {
    using Run = SetupAction::RunCommand;
    using Open = SetupAction::OpenURL;
    switch (assistant.value()) {
    case Assistant::claudeDesktop:
        return SetupAction::OpenClaudeExtension{};
    case Assistant::claudeCode:
        return Run{claudeCodeCommand(pipePath)};
    case Assistant::cursor:
        return Open{cursorDeeplink(pipePath)};
    case Assistant::vsCode:
        return Open{vsCodeDeeplink(pipePath, false)};
    case Assistant::vsCodeInsiders:
        return Open{vsCodeDeeplink(pipePath, true)};
    case Assistant::codex:
        return Run{codexCommand(pipePath)};
    case Assistant::lmStudio:
        return SetupAction::WriteConfigFile{lmStudioConfig(pipePath)};
    case Assistant::kiro:
        return Open{kiroInstallLink(pipePath)};
    case Assistant::cherryStudio:
        return Open{cherryStudioDeeplink(pipePath)};
    case Assistant::cline:
        return SetupAction::WriteConfigFile{clineConfig(pipePath)};
    case Assistant::anythingLLM:
        return SetupAction::WriteConfigFile{anythingLLMConfig(pipePath)};
    case Assistant::geminiCLI:
        return Run{geminiCommand(pipePath)};
    case Assistant::copilotCLI:
        return Run{copilotCommand(pipePath)};
    case Assistant::openCode:
        return Run{openCodeCommand(pipePath)};
    default:
        // An assistant that has no case in `copySnippet` either ends up here with a
        // default-constructed snippet.
        return SetupAction::CopyConfiguration{copySnippet(assistant, pipePath)};
    }
}

// Covers ten assistants, among them ones that `action` sets up through a command or a link.
// Cursor, for example, opens a link there and has "~/.cursor/mcp.json" here. `copyDestination` and
// `bridgeSnippet` use this as their second choice, and `httpConfigFileEdit` covers the same ten.
std::optional<ConfigFileEdit> configFileEdit(Assistant assistant, std::string_view pipePath) {
    switch (assistant.value()) {
    case Assistant::claudeCode:
        return claudeCodeConfig(pipePath);
    case Assistant::cursor:
        return cursorConfig(pipePath);
    case Assistant::codex:
        return codexConfig(pipePath);
    case Assistant::lmStudio:
        return lmStudioConfig(pipePath);
    case Assistant::kiro:
        return kiroConfig(pipePath);
    case Assistant::cline:
        return clineConfig(pipePath);
    case Assistant::anythingLLM:
        return anythingLLMConfig(pipePath);
    case Assistant::geminiCLI:
        return geminiConfig(pipePath);
    case Assistant::copilotCLI:
        return copilotConfig(pipePath);
    case Assistant::openCode:
        return openCodeConfig(pipePath);
    default:
        return std::nullopt;
    }
}

CopySnippet copySnippet(Assistant assistant, std::string_view pipePath) {
    const std::string path(pipePath);
    // Fixes the format to JSON, which is what lets `withEnvironment` add variables to the snippet
    // later.
    const auto json = [](std::string_view destination, std::string document) {
        return CopySnippet{std::string(destination), SetupFormat::json, std::move(document)};
    };
    switch (assistant.value()) {
    case Assistant::cherryStudio:
        return json(kCherryDestination, mcpServersJSON("mcpServers", pipePath, false, false));
    case Assistant::raycast:
        return CopySnippet{std::string(kRaycastDestination), SetupFormat::fields,
                           fields({{"Name", std::string(serverDisplayName)},
                                   {"Transport", "Standard Input/Output"},
                                   {"Command", path}})};
    case Assistant::chatWise:
        return json("ChatWise \u203A Settings \u203A Tools \u203A + \u203A Import JSON from Clipboard",
                    mcpServersJSON("mcpServers", pipePath, false, false));
    // The indentation is the structure in YAML: the server's name sits two spaces in, under
    // "extensions:", and its members four. The leading spaces in these strings must be kept.
    case Assistant::goose:
        return CopySnippet{
            "~/.config/goose/config.yaml", SetupFormat::yaml,
            joinedLines({"extensions:", "  quorvel:", "    name: Quorvel", "    type: stdio",
                         "    cmd: " + path, "    args: []", "    enabled: true", "    timeout: 300"})};
    case Assistant::windsurf:
        return json("~/.codeium/windsurf/mcp_config.json",
                    mcpServersJSON("mcpServers", pipePath, false, true));
    case Assistant::warp:
        return json("~/.warp/.mcp.json", mcpServersJSON("mcpServers", pipePath, false, true));
    case Assistant::zed:
        // The servers sit under "context_servers" rather than "mcpServers", and the entry starts
        // with an empty "env" object after "args".
        return json("~/.config/zed/settings.json",
                    mcpServersJSON("context_servers", pipePath, false, true, {{"env", JSONText::object()}}));
    case Assistant::perplexity:
        return CopySnippet{"Perplexity \u203A Settings \u203A Connectors \u203A Add Connector",
                           SetupFormat::fields,
                           fields({{"Server Name", std::string(serverDisplayName)}, {"Command", path}})};
    case Assistant::jetBrains:
        return json(
            "Settings \u203A Tools \u203A AI Assistant \u203A Model Context Protocol (MCP) \u203A + \u203A "
            "As JSON",
            mcpServersJSON("mcpServers", pipePath, false, true));
    case Assistant::boltAI:
        return json("BoltAI \u203A Settings \u203A Plugins \u203A + (then \u22EF \u203A Reload Config)",
                    mcpServersJSON("mcpServers", pipePath, false, false));
    case Assistant::mstyStudio:
        return CopySnippet{
            "Msty Studio \u203A Toolbox \u203A Add New Tool \u203A STDIO / JSON", SetupFormat::fields,
            fields({{"Name", std::string(serverKey)},
                    {"Tool Configuration", JSONText::object({{"command", text(pipePath)}}).encoded(false)}})};
    default:
        // VS Code and VS Code Insiders land here as well. Their snippets come from
        // `vsCodeSnippet`, which `bridgeSnippet` asks for separately.
        return CopySnippet{};
    }
}

std::string copyDestination(Assistant assistant, std::string_view pipePath) {
    // The assistant's own copy destination wins over the path of its configuration file, and the
    // generic text is the last resort. Raycast gives its menu path, Cursor "~/.cursor/mcp.json",
    // and VS Code, which has neither, the generic destination.
    CopySnippet snippet = copySnippet(assistant, pipePath);
    if (!snippet.destination.empty()) {
        // The explicit move is needed because a member of a local object is not moved from on
        // return by itself; without it the string would be copied.
        return std::move(snippet.destination);
    }
    if (auto edit = configFileEdit(assistant, pipePath)) {
        return std::move(edit->path);
    }
    return std::string(genericDestination);
}

CopySnippet genericSnippet(std::string_view pipePath) {
    return CopySnippet{std::string(genericDestination), SetupFormat::json,
                       mcpServersJSON("mcpServers", pipePath, false, false)};
}

CopySnippet genericSnippet(std::string_view pipePath, const BridgeEnvironment& environment) {
    return withEnvironment(genericSnippet(pipePath), environment);
}

CopySnippet vsCodeSnippet(std::string_view pipePath, bool insiders) {
    // VS Code keeps its servers under "servers", and the entry has both "type" and "args". For
    // "/p" that is {"servers": {"quorvel": {"type": "stdio", "command": "/p", "args": []}}}.
    return CopySnippet{std::string(insiders ? kVSCodeInsidersDestination : kVSCodeDestination),
                       SetupFormat::json, mcpServersJSON("servers", pipePath, true, true)};
}

bool registersWithoutEnvironment(Assistant assistant) {
    // Only the kind of action matters, so an empty path will do and the command or link built from
    // it is thrown away. Links and commands count because their builders take the path alone and
    // have no place for variables; file edits and copied snippets can pass through
    // `withEnvironment`.
    const SetupAction way = action(assistant, {});
    return way.as<SetupAction::OpenURL>() != nullptr || way.as<SetupAction::RunCommand>() != nullptr;
}

std::optional<CopySnippet> bridgeSnippet(Assistant assistant, std::string_view pipePath,
                                         const BridgeEnvironment& environment) {
    // The order is the rule: first the assistant's own copy snippet, then its configuration file
    // turned into a snippet with the path as destination, then VS Code. Cursor, having no copy
    // snippet, gets the text of `cursorConfig`.
    CopySnippet own = copySnippet(assistant, pipePath);
    if (!own.isEmpty()) {
        return withEnvironment(std::move(own), environment);
    }
    if (auto edit = configFileEdit(assistant, pipePath)) {
        ConfigFileEdit carried = withEnvironment(std::move(*edit), environment);
        return CopySnippet{std::move(carried.path), carried.format, std::move(carried.snippet)};
    }
    // VS Code gets a snippet only when there are variables, since its install link cannot carry
    // them. With none, the result is empty, as it is for an assistant that has no case in either
    // switch.
    if (!environment.empty() && (assistant == Assistant::vsCode || assistant == Assistant::vsCodeInsiders)) {
        return withEnvironment(vsCodeSnippet(pipePath, assistant == Assistant::vsCodeInsiders), environment);
    }
    return std::nullopt;
}

// The HTTP endpoint.

std::string authorizationValue(const AccessKey& key) {
    return "Bearer " + key.presented;
}

std::string redactingKey(const AccessKey& key, std::string_view text) {
    std::string out(text);
    // An empty key would be found at every position, so the loop below would go on inserting the
    // mark and never end.
    if (key.presented.empty()) {
        return out;
    }
    // The search goes on behind the inserted mark, not at its start. Otherwise a key that also
    // occurs within the mark would be found there again and again, and the text would grow without
    // end. The comparison is exact, so a key that was escaped or encoded in the text is not
    // matched.
    for (std::size_t at = out.find(key.presented); at != std::string::npos;
         at = out.find(key.presented, at + redactedKey.size())) {
        out.replace(at, key.presented.size(), redactedKey);
    }
    return out;
}

std::vector<std::string> claudeCodeHTTPCommand(std::string_view url, const AccessKey& key) {
    // The header is one argument, spaces included: "Authorization: Bearer k" for the key "k". The
    // words hold the key in plain form; `redactingKey` can mask it in text made from them.
    return {"claude",
            "mcp",
            "add",
            "--scope",
            "user",
            "--transport",
            "http",
            "quorvel",
            std::string(url),
            "--header",
            "Authorization: " + authorizationValue(key)};
}

std::vector<std::string> copilotHTTPCommand(std::string_view url, const AccessKey& key) {
    return {"copilot",
            "mcp",
            "add",
            "--transport",
            "http",
            "--header",
            "Authorization: " + authorizationValue(key),
            "quorvel",
            std::string(url)};
}

ConfigFileEdit claudeCodeHTTPConfig(std::string_view url, const std::optional<AccessKey>& key) {
    return httpEdit("~/.claude.json", "mcpServers", url, key, "http", "url");
}
ConfigFileEdit cursorHTTPConfig(std::string_view url, const std::optional<AccessKey>& key) {
    return httpEdit("~/.cursor/mcp.json", "mcpServers", url, key, std::nullopt, "url");
}
ConfigFileEdit codexHTTPConfig(std::string_view url, const std::optional<AccessKey>& key) {
    // With the URL "U" and the key "k" the table gets two lines, url = "U" and http_headers = {
    // "Authorization" = "Bearer k" }. The headers are an inline table, which keeps them on one
    // line and opens no new header.
    std::string snippet = "[mcp_servers.quorvel]\nurl = " + JSONText::quote(url);
    if (key) {
        snippet += "\nhttp_headers = { " + JSONText::quote("Authorization") + " = " +
                   JSONText::quote(authorizationValue(*key)) + " }";
    }
    return ConfigFileEdit{"~/.codex/config.toml", SetupFormat::toml, "mcp_servers", std::string(serverKey),
                          std::move(snippet)};
}
ConfigFileEdit lmStudioHTTPConfig(std::string_view url, const std::optional<AccessKey>& key) {
    return httpEdit("~/.lmstudio/mcp.json", "mcpServers", url, key, std::nullopt, "url");
}
ConfigFileEdit kiroHTTPConfig(std::string_view url, const std::optional<AccessKey>& key) {
    return httpEdit("~/.kiro/settings/mcp.json", "mcpServers", url, key, std::nullopt, "url",
                    disabledAndAutoApprove());
}
ConfigFileEdit clineHTTPConfig(std::string_view url, const std::optional<AccessKey>& key) {
    return httpEdit("~/.cline/data/settings/cline_mcp_settings.json", "mcpServers", url, key,
                    "streamableHttp", "url", disabledAndAutoApprove());
}
ConfigFileEdit anythingLLMHTTPConfig(std::string_view url, const std::optional<AccessKey>& key) {
    return httpEdit("~/.config/anythingllm-desktop/storage/plugins/anythingllm_mcp_servers.json",
                    "mcpServers", url, key, "streamable", "url");
}
ConfigFileEdit geminiHTTPConfig(std::string_view url, const std::optional<AccessKey>& key) {
    // The entry has no "type", so the member name "httpUrl" is what sets it apart from an entry
    // with a plain "url".
    return httpEdit("~/.gemini/settings.json", "mcpServers", url, key, std::nullopt, "httpUrl");
}
ConfigFileEdit copilotHTTPConfig(std::string_view url, const std::optional<AccessKey>& key) {
    return httpEdit("~/.copilot/mcp-config.json", "mcpServers", url, key, "http", "url",
                    {{"tools", JSONText::array({text("*")})}});
}
ConfigFileEdit openCodeHTTPConfig(std::string_view url, const std::optional<AccessKey>& key) {
    // "oauth" is the opposite of having a key: false when the entry carries an "Authorization"
    // header, true when it does not.
    return httpEdit("~/.config/opencode/opencode.json", "mcp", url, key, "remote", "url",
                    {{"oauth", JSONText::boolean(!key.has_value())}});
}

std::optional<ConfigFileEdit> httpConfigFileEdit(Assistant assistant, std::string_view url,
                                                 const std::optional<AccessKey>& key) {
    switch (assistant.value()) {
    case Assistant::claudeCode:
        return claudeCodeHTTPConfig(url, key);
    case Assistant::cursor:
        return cursorHTTPConfig(url, key);
    case Assistant::codex:
        return codexHTTPConfig(url, key);
    case Assistant::lmStudio:
        return lmStudioHTTPConfig(url, key);
    case Assistant::kiro:
        return kiroHTTPConfig(url, key);
    case Assistant::cline:
        return clineHTTPConfig(url, key);
    case Assistant::anythingLLM:
        return anythingLLMHTTPConfig(url, key);
    case Assistant::geminiCLI:
        return geminiHTTPConfig(url, key);
    case Assistant::copilotCLI:
        return copilotHTTPConfig(url, key);
    case Assistant::openCode:
        return openCodeHTTPConfig(url, key);
    default:
        return std::nullopt;
    }
}

CopySnippet httpCopySnippet(Assistant assistant, std::string_view url, const std::optional<AccessKey>& key) {
    // The ten assistants with a configuration file are answered here, with the file's path as the
    // destination, so the switch below needs no case for them.
    if (auto edit = httpConfigFileEdit(assistant, url, key)) {
        return CopySnippet{std::move(edit->path), edit->format, std::move(edit->snippet)};
    }
    const std::string address(url);
    const auto json = [](std::string_view destination, std::string document) {
        return CopySnippet{std::string(destination), SetupFormat::json, std::move(document)};
    };
    switch (assistant.value()) {
    case Assistant::vsCode:
        return json(kVSCodeDestination, httpServerJSON("servers", url, key, "http", "url"));
    case Assistant::vsCodeInsiders:
        return json(kVSCodeInsidersDestination, httpServerJSON("servers", url, key, "http", "url"));
    case Assistant::cherryStudio:
        return json(kCherryDestination, httpServerJSON("mcpServers", url, key, "streamableHttp", "baseUrl"));
    case Assistant::raycast: {
        std::vector<std::pair<std::string, std::string>> pairs{
            {"Name", std::string(serverDisplayName)}, {"Transport", "HTTP"}, {"URL", address}};
        // The header is split into two fields, its name and its value. Msty Studio below takes the
        // same header as a single "name: value" text.
        if (key) {
            pairs.emplace_back("HTTP Headers \u2014 key", "Authorization");
            pairs.emplace_back("HTTP Headers \u2014 value", authorizationValue(*key));
        }
        return CopySnippet{std::string(kRaycastDestination), SetupFormat::fields, fields(pairs)};
    }
    case Assistant::goose: {
        std::vector<std::string> lines{"extensions:", "  quorvel:", "    name: Quorvel",
                                       "    type: streamable_http", "    uri: " + address};
        // The optional header lines go between "uri" and "enabled", two spaces deeper than
        // "headers:". The value is put in double quotes inside the YAML.
        if (key) {
            lines.emplace_back("    headers:");
            lines.push_back("      Authorization: \"" + authorizationValue(*key) + "\"");
        }
        lines.emplace_back("    enabled: true");
        lines.emplace_back("    timeout: 300");
        return CopySnippet{"~/.config/goose/config.yaml", SetupFormat::yaml, joinedLines(lines)};
    }
    case Assistant::windsurf:
        return json("~/.codeium/windsurf/mcp_config.json",
                    httpServerJSON("mcpServers", url, key, std::nullopt, "serverUrl"));
    case Assistant::warp:
        return json("~/.warp/.mcp.json", httpServerJSON("mcpServers", url, key, std::nullopt, "url"));
    case Assistant::zed:
        return json(
            "Zed \u203A Settings \u203A AI \u203A MCP Servers \u203A Add Server \u203A Add Remote Server",
            httpServerJSON("context_servers", url, key, std::nullopt, "url"));
    case Assistant::mstyStudio: {
        std::vector<std::pair<std::string, std::string>> pairs{
            {"Name", std::string(serverKey)}, {"Type", "HTTP"}, {"MCP Server URL", address}};
        if (key) {
            pairs.emplace_back("Authentication and Headers", "Authorization: " + authorizationValue(*key));
        }
        return CopySnippet{"Msty Studio \u203A Toolbox \u203A Add New Tool \u203A HTTP", SetupFormat::fields,
                           fields(pairs)};
    }
    default:
        // Assistants with neither a file nor a case, such as ChatWise or Perplexity, get a
        // default-constructed snippet.
        return CopySnippet{};
    }
}

CopySnippet genericHTTPSnippet(std::string_view url) {
    // No key is passed, so the document has no "headers" member.
    return CopySnippet{std::string(genericDestination), SetupFormat::json,
                       httpServerJSON("mcpServers", url, std::nullopt, "http", "url")};
}

std::optional<SetupAction> httpAction(Assistant assistant, std::string_view url, const AccessKey& key) {
    // Support is asked first, so an assistant that is not offered HTTP gets no action at all, even
    // if a snippet could be built for it.
    if (!isOffered(assistant.httpSupport())) {
        return std::nullopt;
    }
    // The two commands must be tried before the file edit. Claude Code and Copilot have an HTTP
    // configuration file as well, and would otherwise be set up by writing it. Codex, Gemini and
    // OpenCode, which use commands for the bridge, go on to the file edit here.
    switch (assistant.value()) {
    case Assistant::claudeCode:
        return SetupAction::RunCommand{claudeCodeHTTPCommand(url, key)};
    case Assistant::copilotCLI:
        return SetupAction::RunCommand{copilotHTTPCommand(url, key)};
    default:
        break;
    }
    if (auto edit = httpConfigFileEdit(assistant, url, key)) {
        return SetupAction::WriteConfigFile{std::move(*edit)};
    }
    return SetupAction::CopyConfiguration{httpCopySnippet(assistant, url, key)};
}

} // namespace quorvel::AssistantSetup
