// What setting an assistant up does: a configuration file edited, a snippet copied, a command run.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel {

/// The kind of text of a snippet or configuration file. `fields` is lines of a label, ": " and a value, for
/// the fields of an assistant's form.
enum class SetupFormat : std::uint8_t { json, toml, yaml, fields };

constexpr std::string_view rawValue(SetupFormat format) {
    constexpr std::array<std::string_view, 4> raw{"json", "toml", "yaml", "fields"};
    return raw[static_cast<std::size_t>(format)];
}

/// Exact, case-sensitive.
constexpr std::optional<SetupFormat> setupFormatFromRawValue(std::string_view raw) {
    for (SetupFormat format :
         {SetupFormat::json, SetupFormat::toml, SetupFormat::yaml, SetupFormat::fields}) {
        if (rawValue(format) == raw) {
            return format;
        }
    }
    return std::nullopt;
}

/// One server entry to merge into one configuration file.
struct ConfigFileEdit {
    /// The file; a leading "~" stands for the home folder.
    std::string path;
    /// `json` or `toml`.
    SetupFormat format;
    /// The member or table that holds the servers.
    std::string rootKey;
    /// The entry's name.
    std::string serverKey;
    /// The whole text a new file would hold, the entry under `rootKey` and `serverKey`; no final line feed.
    std::string snippet;

    bool operator==(const ConfigFileEdit&) const = default;
};

/// A text for the user to paste.
struct CopySnippet {
    /// A file path with "~", or a place in the assistant ("Raycast › Install MCP Server"); may be empty.
    std::string destination;
    SetupFormat format = SetupFormat::fields;
    std::string text;

    /// Empty text: no snippet of its own.
    bool isEmpty() const { return text.empty(); }

    bool operator==(const CopySnippet&) const = default;
};

/// What one setup does.
class SetupAction {
public:
    /// Open a deep link or web link.
    struct OpenURL {
        std::string url;
        bool operator==(const OpenURL&) const = default;
    };
    /// Run the assistant's own tool: its name first, looked up on the search path, then the arguments.
    struct RunCommand {
        std::vector<std::string> command;
        bool operator==(const RunCommand&) const = default;
    };
    struct WriteConfigFile {
        ConfigFileEdit edit;
        bool operator==(const WriteConfigFile&) const = default;
    };
    struct CopyConfiguration {
        CopySnippet snippet;
        bool operator==(const CopyConfiguration&) const = default;
    };
    /// Open the desktop extension package.
    struct OpenClaudeExtension {
        bool operator==(const OpenClaudeExtension&) const = default;
    };

    using Value = std::variant<OpenURL, RunCommand, WriteConfigFile, CopyConfiguration, OpenClaudeExtension>;

    template <typename Alternative>
    requires std::constructible_from<Value, Alternative&&> SetupAction(Alternative&& alternative)
        : value_(std::forward<Alternative>(alternative)) {}

    const Value& value() const { return value_; }
    template <typename T> const T* as() const { return std::get_if<T>(&value_); }

    bool operator==(const SetupAction&) const = default;

private:
    Value value_;
};

} // namespace quorvel
