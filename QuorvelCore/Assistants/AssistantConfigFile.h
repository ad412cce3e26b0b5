#pragma once

#include "QuorvelCore/Assistants/SetupAction.h"
#include "QuorvelCore/Support/Error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// Why a configuration file is left as it is. `what()` tells the user why, shown after the file's path.
class ConfigFileRefusal : public Error {
public:
    enum class Case : std::uint8_t {
        notUnderstood,
        keyIsNotAMap,
        tableIsInline,
        tableAppearsTwice,
        tableIsArrayOfTables,
        formatNotWritable,
        rootIsNotAnObject,
        snippetNotUnderstood,
        /// The entry is written in a TOML form Quorvel does not edit: quoted or spaced keys in its header, or
        /// a sub-table of it standing apart from it.
        entryFormNotUnderstood,
        /// The TOML file does not parse.
        notValidTOML,
        /// The TOML file would not parse after the edit.
        editNotValidTOML,
    };

    /// "the file is not valid JSON (" + detail + ")"; the detail names the line and column of the fault and
    /// what is wrong there.
    static ConfigFileRefusal notUnderstood(std::string_view detail);
    static ConfigFileRefusal keyIsNotAMap(std::string_view key);
    static ConfigFileRefusal tableIsInline(std::string_view key);
    static ConfigFileRefusal tableAppearsTwice(std::string_view table);
    static ConfigFileRefusal tableIsArrayOfTables(std::string_view table);
    static ConfigFileRefusal formatNotWritable(SetupFormat format);
    static ConfigFileRefusal rootIsNotAnObject();
    static ConfigFileRefusal snippetNotUnderstood();
    static ConfigFileRefusal entryFormNotUnderstood(std::string_view table);
    /// "the file is not valid TOML (" + detail + ")", the detail as for `notUnderstood`.
    static ConfigFileRefusal notValidTOML(std::string_view detail);
    /// "the edited file would not be valid TOML (" + detail + ")".
    static ConfigFileRefusal editNotValidTOML(std::string_view detail);

    Case kind() const { return kind_; }
    /// The key, table name, detail or format's raw value; empty for the cases without one.
    const std::string& payload() const { return payload_; }

    bool operator==(const ConfigFileRefusal& other) const {
        return kind_ == other.kind_ && payload_ == other.payload_;
    }

private:
    ConfigFileRefusal(Case kind, std::string payload, std::string message)
        : Error(std::move(message))
        , kind_(kind)
        , payload_(std::move(payload)) {}

    Case kind_;
    std::string payload_;
};

/// Merges Quorvel's one server entry into the text of an assistant's configuration file, keeping everything
/// else in it. Text in, text out: reading and writing the file belong to the caller.
namespace AssistantConfigFile {

/// The new text of the file, ending with a line feed, or a `ConfigFileRefusal`. `present` is the file's text;
/// nothing when there is no file. A missing, empty or blank file becomes the snippet. JSON: the entry is
/// replaced where it stands or appended to the servers, other members and number texts stay, the whole file
/// takes the fixed pretty layout. TOML: the whole file must be valid TOML, and so must the result; the
/// entry's table (with its sub-tables) is replaced where it stands, or appended after one blank line; every
/// other line stays as it was. A byte-order mark and carriage-return line ends are kept.
std::string upsert(const ConfigFileEdit& edit, const std::optional<std::string>& present);

} // namespace AssistantConfigFile

} // namespace quorvel
