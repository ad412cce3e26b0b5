// The AppleScript sources sent to Notes, and the text rules they are built with.
#include "QuorvelCore/Notes/NoteScripts.h"

#include <initializer_list>

namespace quorvel::NoteScripts {

namespace {

/// The lines joined by single line feeds, with none after the last.
std::string joinedLines(std::initializer_list<std::string> lines) {
    std::string out;
    bool first = true;
    for (const std::string& line : lines) {
        if (!first) {
            out += '\n';
        }
        out += line;
        first = false;
    }
    return out;
}

} // namespace

std::string literal(std::string_view value) {
    std::string doubled;
    doubled.reserve(value.size() + 2);
    for (char c : value) {
        if (c == '\\') {
            doubled += "\\\\";
        } else {
            doubled += c;
        }
    }
    std::string out;
    out.reserve(doubled.size() + 2);
    out += '"';
    for (char c : doubled) {
        if (c == '"') {
            out += "\\\"";
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string escapedHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string noteHTML(const NoteDraft& draft) {
    std::string html = "<div><h1>" + escapedHTML(draft.title) + "</h1></div>";
    std::string_view body = draft.body;
    for (;;) {
        const std::size_t end = body.find('\n');
        const std::string_view line = body.substr(0, end);
        html += "<div>";
        html += line.empty() ? std::string("<br>") : escapedHTML(line);
        html += "</div>";
        if (end == std::string_view::npos) {
            break;
        }
        body.remove_prefix(end + 1);
    }
    return html;
}

std::string listSource() {
    return joinedLines({
        "tell application \"Notes\"",
        "    get {id of every note, name of every note}",
        "end tell",
    });
}

std::string readSource(std::string_view id) {
    const std::string q = literal(id);
    return joinedLines({
        "tell application \"Notes\"",
        "    if not (exists note id " + q + ") then return " + literal(missingNoteSentinel),
        "    get {name of note id " + q + ", plaintext of note id " + q + "}",
        "end tell",
    });
}

std::string createSource(const NoteDraft& draft) {
    const std::string h = literal(noteHTML(draft));
    if (draft.folder) {
        const std::string f = literal(*draft.folder);
        return joinedLines({
            "tell application \"Notes\"",
            "        if not (exists folder " + f + ") then return " + literal(missingFolderSentinel),
            "    set theNote to make new note at folder " + f + " with properties {body:" + h + "}",
            "    get {id of theNote as text, name of theNote as text}",
            "end tell",
        });
    }
    return joinedLines({
        "tell application \"Notes\"",
        "    set theNote to make new note with properties {body:" + h + "}",
        "    get {id of theNote as text, name of theNote as text}",
        "end tell",
    });
}

} // namespace quorvel::NoteScripts
