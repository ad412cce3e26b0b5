/*
 * Merges one server entry into the text of a JSON or TOML configuration file and returns the new
 * text, or throws a `ConfigFileRefusal`. `upsert` is the way in: it settles blank files and
 * formats it does not write, then hands the text to `upsertJSON` or `upsertTOML`. The JSON path
 * parses the document, sets the entry in the tree and prints the tree anew. The TOML path works on
 * lines: `readLines` classifies them, then the snippet's lines replace the entry's range or go at
 * the end. Both paths note the framing with `framingOf` before parsing and give it back to the
 * result.
 */
#include "QuorvelCore/Assistants/AssistantConfigFile.h"

#include "QuorvelCore/Encoding/JSONText.h"
#include "QuorvelCore/Encoding/TOMLSyntax.h"
#include "QuorvelCore/Support/NameTrimming.h"

#include <vector>

namespace quorvel {

// The payload keeps the bare detail while the message wraps it in a sentence. `operator==`
// compares the kind and the payload only, so rewording a message does not change which refusals
// are equal.
ConfigFileRefusal ConfigFileRefusal::notUnderstood(std::string_view detail) {
    return {Case::notUnderstood, std::string(detail),
            "the file is not valid JSON (" + std::string(detail) + ")"};
}
ConfigFileRefusal ConfigFileRefusal::keyIsNotAMap(std::string_view key) {
    return {Case::keyIsNotAMap, std::string(key), "\"" + std::string(key) + "\" is not a map of servers"};
}
ConfigFileRefusal ConfigFileRefusal::tableIsInline(std::string_view key) {
    return {Case::tableIsInline, std::string(key), std::string(key) + " is written as an inline table"};
}
ConfigFileRefusal ConfigFileRefusal::tableAppearsTwice(std::string_view table) {
    return {Case::tableAppearsTwice, std::string(table),
            "[" + std::string(table) + "] appears more than once"};
}
ConfigFileRefusal ConfigFileRefusal::tableIsArrayOfTables(std::string_view table) {
    return {Case::tableIsArrayOfTables, std::string(table),
            "[[" + std::string(table) + "]] is an array of tables"};
}
ConfigFileRefusal ConfigFileRefusal::formatNotWritable(SetupFormat format) {
    return {Case::formatNotWritable, std::string(rawValue(format)),
            std::string(rawValue(format)) + " files are not written by Quorvel"};
}
// There is no payload, so two refusals of this kind are equal whatever file they came from.
ConfigFileRefusal ConfigFileRefusal::rootIsNotAnObject() {
    return {Case::rootIsNotAnObject, {}, "the file's top level is not an object"};
}
ConfigFileRefusal ConfigFileRefusal::snippetNotUnderstood() {
    return {Case::snippetNotUnderstood, {}, "Quorvel's own configuration snippet did not parse"};
}
ConfigFileRefusal ConfigFileRefusal::entryFormNotUnderstood(std::string_view table) {
    return {Case::entryFormNotUnderstood, std::string(table),
            std::string(table) + " is written in a form Quorvel does not edit"};
}

ConfigFileRefusal ConfigFileRefusal::notValidTOML(std::string_view detail) {
    return {Case::notValidTOML, std::string(detail),
            "the file is not valid TOML (" + std::string(detail) + ")"};
}
ConfigFileRefusal ConfigFileRefusal::editNotValidTOML(std::string_view detail) {
    return {Case::editNotValidTOML, std::string(detail),
            "the edited file would not be valid TOML (" + std::string(detail) + ")"};
}

namespace AssistantConfigFile {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// What a file's text carries around its content that the result keeps: a byte-order mark, and carriage
/// return line feed line ends.
struct Framing {
    bool byteOrderMark = false;
    bool crlf = false;
};

// Takes the mark off the caller's view, so that what is left can go straight to a parser. Line
// ends are judged by the first line feed alone: "a\r\nb\n" counts as carriage return line feed,
// "a\nb\r\n" does not, and neither does a text without a line break.
Framing framingOf(std::string_view& text) {
    Framing framing;
    if (text.starts_with(kByteOrderMark)) {
        framing.byteOrderMark = true;
        text.remove_prefix(kByteOrderMark.size());
    }
    const std::size_t firstBreak = text.find('\n');
    // `firstBreak > 0` guards the look at the character before it, since a text that begins with a
    // line feed has none.
    framing.crlf = firstBreak != std::string_view::npos && firstBreak > 0 && text[firstBreak - 1] == '\r';
    return framing;
}

std::string withFinalLineFeed(std::string text) {
    if (!text.ends_with('\n')) {
        text.push_back('\n');
    }
    return text;
}

// JSON

JSONText serverValue(const ConfigFileEdit& edit) {
    // The snippet is a whole document, and only the value under `rootKey` and then `serverKey` is
    // lifted out, so that it can join a file with other servers. With the keys "s" and "q", {"s":
    // {"q": {"command": "x"}}} gives {"command": "x"}.
    try {
        const JSONText snippet = JSONText::parse(edit.snippet);
        const JSONText* servers = snippet.child(edit.rootKey);
        const JSONText* entry =
            servers != nullptr && servers->isObject() ? servers->child(edit.serverKey) : nullptr;
        // A missing root key, a root value that is no object and a missing server all end as null,
        // so one refusal covers the three.
        if (entry == nullptr) {
            throw ConfigFileRefusal::snippetNotUnderstood();
        }
        // Returned as a copy, because `entry` points into `snippet`, which does not outlive this
        // block.
        return *entry;
    } catch (const JSONTextError&) {
        throw ConfigFileRefusal::snippetNotUnderstood();
    }
}

// The snippet is read before the file, so a broken snippet is reported as such even when the file
// is broken too.
std::string upsertJSON(const ConfigFileEdit& edit, std::string_view present) {
    const JSONText entry = serverValue(edit);
    const Framing framing = framingOf(present);
    JSONText root;
    try {
        root = JSONText::parse(present);
    } catch (const JSONTextError& error) {
        // `present` has already lost its byte-order mark, so it is the same text the parser read
        // and the fault is located in that text.
        throw ConfigFileRefusal::notUnderstood(error.located(present));
    }
    if (!root.isObject()) {
        throw ConfigFileRefusal::rootIsNotAnObject();
    }
    JSONText servers;
    // A root value of another kind is refused, not overwritten, since that would drop what the
    // user had there. The result of `settingChild` is dereferenced without a test, which rests on
    // the object checks made before each call.
    if (const JSONText* existing = root.child(edit.rootKey)) {
        if (!existing->isObject()) {
            throw ConfigFileRefusal::keyIsNotAMap(edit.rootKey);
        }
        servers = *existing->settingChild(edit.serverKey, entry);
    } else {
        servers = JSONText::object({{edit.serverKey, entry}});
    }
    const std::string printed = withFinalLineFeed(root.settingChild(edit.rootKey, servers)->encoded(true));
    std::string out(framing.byteOrderMark ? kByteOrderMark : "");
    // Printing starts from the tree, so the file's own line ends are gone and are put back here:
    // with `crlf` set, "{\n}\n" becomes "{\r\n}\r\n".
    for (char c : printed) {
        if (c == '\n' && framing.crlf) {
            out.push_back('\r');
        }
        out.push_back(c);
    }
    return out;
}

// TOML

bool isTomlSpace(char c) {
    return c == ' ' || c == '\t';
}

// The ranges are ASCII only, whatever the locale. A key with any other character is read only when
// it stands in quotes.
bool isBareKeyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Gives the line's size when nothing but spaces is left, so a caller has to compare the result
// with the size before reading a character there.
std::size_t skipSpaces(std::string_view line, std::size_t at) {
    while (at < line.size() && isTomlSpace(line[at])) {
        ++at;
    }
    return at;
}

/// A dotted key as TOML reads it. `plain`: written as bare keys joined by dots, without quotes or spaces.
struct TomlKey {
    std::vector<std::string> parts;
    bool plain = true;

    // Whole parts are compared, and a key starts with itself: against the prefix s, q both `s.q`
    // and `s.q.env` match, while `s.qx` does not.
    bool startsWith(const std::vector<std::string>& prefix) const {
        if (parts.size() < prefix.size()) {
            return false;
        }
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            if (parts[i] != prefix[i]) {
                return false;
            }
        }
        return true;
    }
};

/// One quoted key from its opening quote; the basic form's simple escapes are read, others kept as written.
std::optional<std::string> quotedKey(std::string_view line, std::size_t& at) {
    // `at` must stand on the opening quote, which is not checked, and ends just past the closing
    // one. A quote that is not closed on this line gives nothing and leaves `at` at the line's
    // end.
    const char quote = line[at++];
    std::string key;
    while (at < line.size()) {
        const char c = line[at++];
        if (c == quote) {
            return key;
        }
        // Only double quotes have escapes: "a\"b" reads on past the inner quote, while 'a\' ends
        // at its second quote.
        if (quote == '"' && c == '\\' && at < line.size()) {
            const char escaped = line[at++];
            key.push_back(escaped == 't' ? '\t' : escaped == 'n' ? '\n' : escaped);
            continue;
        }
        key.push_back(c);
    }
    return std::nullopt;
}

/// The dotted key at `at` (spaces before it already skipped); `at` ends after its last part, spaces after it
/// not skipped. Nothing when no key stands there.
std::optional<TomlKey> dottedKey(std::string_view line, std::size_t& at) {
    TomlKey key;
    // Each turn reads one part and then looks past spaces for a dot. `a . "b"` gives the parts a
    // and b with `plain` false.
    for (;;) {
        if (at >= line.size()) {
            return std::nullopt;
        }
        if (line[at] == '"' || line[at] == '\'') {
            auto part = quotedKey(line, at);
            if (!part) {
                return std::nullopt;
            }
            key.parts.push_back(std::move(*part));
            key.plain = false;
        } else {
            const std::size_t start = at;
            while (at < line.size() && isBareKeyCharacter(line[at])) {
                ++at;
            }
            // No step forward means that no key part begins here, which also stops `a..b` at its
            // second dot.
            if (at == start) {
                return std::nullopt;
            }
            key.parts.emplace_back(line.substr(start, at - start));
        }
        const std::size_t afterSpaces = skipSpaces(line, at);
        if (afterSpaces >= line.size() || line[afterSpaces] != '.') {
            return key;
        }
        const std::size_t next = skipSpaces(line, afterSpaces + 1);
        // `a .b` fails the first test and `a. b` the second. Spaces after the last part do not
        // count, so the key in `[a.b ]` stays plain.
        if (afterSpaces != at || next != afterSpaces + 1) {
            key.plain = false;
        }
        at = next;
    }
}

/// Where a value that spans lines leaves the reader at the end of a line.
struct ValueState {
    // Only the triple-quoted strings are listed, as TOML's other strings cannot run past the end
    // of their line.
    enum class String : std::uint8_t { none, multiLineBasic, multiLineLiteral } string = String::none;
    // Square and curly brackets share this count. Whether they pair up rightly is left to
    // `TOMLSyntax::problem`.
    int depth = 0;

    bool open() const { return string != String::none || depth > 0; }
};

/// Reads the rest of a line as (part of) a value: strings, brackets and the comment that ends it.
void scanValue(std::string_view line, std::size_t at, ValueState& state) {
    // Keeping this state stops a line such as `[a.b]` inside a multi-line string or array from
    // passing for a header. After `x = [` the depth is 1, the line `"]", # ]` leaves it at 1
    // because string and comment are skipped, and `]` brings it back to 0.
    while (at < line.size()) {
        if (state.string == ValueState::String::multiLineBasic) {
            if (line[at] == '\\') {
                // The step of two jumps over an escaped quote, so it cannot count towards the
                // closing three. After a backslash at the line's end `at` is one past the size,
                // which the loop condition allows for.
                at += 2;
            } else if (line.substr(at, 3) == "\"\"\"") {
                at += 3;
                // TOML lets one or two quotes stand right before the closing three. Left unread,
                // they would seem to open a new string.
                while (at < line.size() && line[at] == '"') {
                    ++at;
                }
                state.string = ValueState::String::none;
            } else {
                ++at;
            }
            continue;
        }
        if (state.string == ValueState::String::multiLineLiteral) {
            if (line.substr(at, 3) == "'''") {
                at += 3;
                while (at < line.size() && line[at] == '\'') {
                    ++at;
                }
                state.string = ValueState::String::none;
            } else {
                ++at;
            }
            continue;
        }
        const char c = line[at];
        if (c == '#') {
            return;
        }
        // The triple quotes are tested before the single ones, or `"""` would read as an empty
        // string followed by an opening quote.
        if (line.substr(at, 3) == "\"\"\"") {
            state.string = ValueState::String::multiLineBasic;
            at += 3;
        } else if (line.substr(at, 3) == "'''") {
            state.string = ValueState::String::multiLineLiteral;
            at += 3;
        } else if (c == '"' || c == '\'') {
            // Used here just to move `at` past the string; the text it returns is dropped.
            if (!quotedKey(line, at)) {
                return;
            }
        } else {
            if (c == '[' || c == '{') {
                ++state.depth;
            } else if ((c == ']' || c == '}') && state.depth > 0) {
                --state.depth;
            }
            ++at;
        }
    }
}

/// One line of a TOML file as far as the entry is concerned.
struct TomlLine {
    enum class Kind : std::uint8_t { other, header, keyValue } kind = Kind::other;
    TomlKey key;
    bool arrayOfTables = false;
    /// For a key-value line: the table it stands in.
    std::vector<std::string> table;
};

/// A header line: "[" or "[[", a dotted key, "]" or "]]", then only spaces, a comment or a carriage return.
std::optional<TomlLine> tableHeader(std::string_view line, std::size_t at) {
    TomlLine header;
    header.kind = TomlLine::Kind::header;
    ++at;
    if (at < line.size() && line[at] == '[') {
        header.arrayOfTables = true;
        ++at;
    }
    at = skipSpaces(line, at);
    auto key = dottedKey(line, at);
    if (!key) {
        return std::nullopt;
    }
    at = skipSpaces(line, at);
    const std::string_view close = header.arrayOfTables ? "]]" : "]";
    if (line.substr(at, close.size()) != close) {
        return std::nullopt;
    }
    at = skipSpaces(line, at + close.size());
    // Lines are cut at the line feed alone, so the carriage return of a line end is still there.
    if (at < line.size() && line[at] != '#' && !(line[at] == '\r' && at + 1 == line.size())) {
        return std::nullopt;
    }
    header.key = std::move(*key);
    return header;
}

/// Every line of the file, read with the state that multi-line values carry from line to line.
std::vector<TomlLine> readLines(const std::vector<std::string_view>& lines) {
    // One element per line, at the same index, which lets `upsertTOML` use an index in either
    // list. Lines inside a multi-line value, and lines that cannot be read, stay `other`.
    std::vector<TomlLine> read(lines.size());
    ValueState state;
    std::vector<std::string> table;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string_view line = lines[index];
        if (state.open()) {
            scanValue(line, 0, state);
            continue;
        }
        std::size_t at = skipSpaces(line, 0);
        if (at >= line.size() || line[at] == '#' || line[at] == '\r') {
            continue;
        }
        if (line[at] == '[') {
            if (auto header = tableHeader(line, at)) {
                // The parts are copied before the header is moved from. Key-value lines below take
                // this table until the next header that can be read.
                table = header->key.parts;
                read[index] = std::move(*header);
            }
            continue;
        }
        auto key = dottedKey(line, at);
        if (!key) {
            continue;
        }
        at = skipSpaces(line, at);
        if (at >= line.size() || line[at] != '=') {
            continue;
        }
        read[index].kind = TomlLine::Kind::keyValue;
        read[index].key = std::move(*key);
        read[index].table = table;
        scanValue(line, at + 1, state);
    }
    return read;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    // The views point into `text`, which has to outlive them. "a\n" gives "a" and an empty view,
    // and an empty text gives one empty view, so the list always has a last element.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool isBlank(std::string_view line) {
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    return trimmingSpaces(line).empty();
}

std::string upsertTOML(const ConfigFileEdit& edit, std::string_view present) {
    const Framing framing = framingOf(present);
    const std::string tableName = edit.rootKey + "." + edit.serverKey;
    const std::vector<std::string> root{edit.rootKey};
    const std::vector<std::string> entry{edit.rootKey, edit.serverKey};

    std::vector<std::string_view> lines = splitLines(present);
    // Drops the empty view that follows a final line feed. The joining loop ends each line with a
    // line feed, so keeping it would add a blank line.
    if (lines.back().empty()) {
        lines.pop_back();
    }
    const std::vector<TomlLine> read = readLines(lines);

    std::vector<std::size_t> entryHeaders;
    std::vector<std::size_t> subTableHeaders;
    for (std::size_t index = 0; index < read.size(); ++index) {
        const TomlLine& line = read[index];
        if (line.kind == TomlLine::Kind::keyValue) {
            // With the root key "s", both `s = {...}` and `s.q.command = "x"` above the first
            // header end here, since both begin with the part s.
            if (line.table.empty() && line.key.parts.front() == edit.rootKey) {
                throw ConfigFileRefusal::tableIsInline(edit.rootKey);
            }
            // The same one level down: `q = {...}` or `q.command = "x"` under `[s]`.
            if (line.table == root && line.key.parts.front() == edit.serverKey) {
                throw ConfigFileRefusal::tableIsInline(tableName);
            }
        } else if (line.kind == TomlLine::Kind::header) {
            if (line.key.parts == root && line.arrayOfTables) {
                throw ConfigFileRefusal::tableIsArrayOfTables(edit.rootKey);
            }
            // Headers outside the entry, such as `[s]` or `["s"."other"]`, may be written in any
            // form, because their lines are not replaced.
            if (!line.key.startsWith(entry)) {
                continue;
            }
            if (!line.key.plain) {
                throw ConfigFileRefusal::entryFormNotUnderstood(tableName);
            }
            (line.key.parts.size() == entry.size() ? entryHeaders : subTableHeaders).push_back(index);
        }
    }
    if (entryHeaders.size() > 1) {
        throw ConfigFileRefusal::tableAppearsTwice(tableName);
    }
    // The refusals above name what stands in the way more precisely; anything else invalid is refused here.
    if (auto problem = TOMLSyntax::problem(present)) {
        throw ConfigFileRefusal::notValidTOML(*problem);
    }

    const std::string_view lineEnd = framing.crlf ? "\r" : "";
    std::vector<std::string> snippetLines;
    for (std::string_view line : splitLines(edit.snippet)) {
        snippetLines.push_back(std::string(line) + std::string(lineEnd));
    }

    std::vector<std::string> out;
    if (entryHeaders.empty()) {
        // A lone `[s.q.env]` without `[s.q]` would stay in the file and become part of the
        // appended entry, old keys included.
        if (!subTableHeaders.empty()) {
            throw ConfigFileRefusal::entryFormNotUnderstood(tableName);
        }
        out.assign(lines.begin(), lines.end());
        if (!out.empty() && !isBlank(out.back())) {
            out.emplace_back(lineEnd);
        }
        out.insert(out.end(), snippetLines.begin(), snippetLines.end());
    } else {
        const std::size_t start = entryHeaders.front();
        if (read[start].arrayOfTables) {
            throw ConfigFileRefusal::tableIsArrayOfTables(tableName);
        }
        // The range runs to the next header outside the entry, or to the end of the file. With
        // `[s.q]` at index 4, `[s.q.env]` at 7 and `[other]` at 10, `start` is 4 and `end` is 10,
        // so indexes 4 to 9 give way to the snippet.
        std::size_t end = start + 1;
        while (end < read.size() &&
               !(read[end].kind == TomlLine::Kind::header && !read[end].key.startsWith(entry))) {
            ++end;
        }
        // A sub-table outside the range would outlive the replacement and still belong to the new
        // entry.
        for (std::size_t sub : subTableHeaders) {
            if (sub < start || sub >= end) {
                throw ConfigFileRefusal::entryFormNotUnderstood(tableName);
            }
        }
        out.assign(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(start));
        out.insert(out.end(), snippetLines.begin(), snippetLines.end());
        out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(end), lines.end());
    }

    std::string text;
    for (const std::string& line : out) {
        text += line;
        // Most lines of such a file still carry their carriage return, so it is added only where
        // missing, as on a last line that had no line break.
        if (framing.crlf && !line.ends_with('\r')) {
            text.push_back('\r');
        }
        text.push_back('\n');
    }
    // The check runs on the text without the byte-order mark, as the check of `present` did; the
    // mark goes back on only in the return.
    if (auto problem = TOMLSyntax::problem(text)) {
        throw ConfigFileRefusal::editNotValidTOML(*problem);
    }
    return framing.byteOrderMark ? std::string(kByteOrderMark) + text : text;
}

} // namespace

std::string upsert(const ConfigFileEdit& edit, const std::optional<std::string>& present) {
    std::string_view content = present ? std::string_view(*present) : std::string_view();
    if (content.starts_with(kByteOrderMark)) {
        content.remove_prefix(kByteOrderMark.size());
    }
    // This comes before the format is looked at, so a blank file of any format takes the snippet.
    // Past this point `present` is known to hold text, which is what makes dereferencing it below
    // valid.
    if (trimmingSpacesAndNewlines(content).empty()) {
        return withFinalLineFeed(edit.snippet);
    }
    switch (edit.format) {
    case SetupFormat::yaml:
    case SetupFormat::fields:
        throw ConfigFileRefusal::formatNotWritable(edit.format);
    case SetupFormat::toml:
        // The full text is passed, not `content`, because `framingOf` has to see the byte-order
        // mark to keep it.
        return upsertTOML(edit, *present);
    case SetupFormat::json:
        break;
    }
    return upsertJSON(edit, *present);
}

} // namespace AssistantConfigFile

} // namespace quorvel
