// The emblem that stands for each assistant: its colour and its outline.
#include "QuorvelCore/Assistants/AssistantMark.h"

#include "QuorvelCore/Support/HexDigit.h"
#include "QuorvelCore/Support/UnicodeText.h"

#include <charconv>

namespace quorvel {

namespace {

// Plain geometric emblems drawn for Quorvel, one shape per family of assistant; the colour tells them apart.
constexpr std::string_view kCircle =
    "M 12 2 C 17.52 2 22 6.48 22 12 C 22 17.52 17.52 22 12 22 C 6.48 22 2 17.52 "
    "2 12 C 2 6.48 6.48 2 12 2 Z";
constexpr std::string_view kDiamond = "M 12 2 L 22 12 L 12 22 L 2 12 Z";
constexpr std::string_view kHexagon = "M 12 2 L 20.66 7 L 20.66 17 L 12 22 L 3.34 17 L 3.34 7 Z";
constexpr std::string_view kSpark =
    "M 12 2 L 14.5 9.5 L 22 12 L 14.5 14.5 L 12 22 L 9.5 14.5 L 2 12 L 9.5 9.5 Z";
constexpr std::string_view kTerminal =
    "M 3 5 L 21 5 L 21 19 L 3 19 Z M 6 9 L 9 12 L 6 15 L 7.4 16.4 L 11.8 12 "
    "L 7.4 7.6 Z M 12 15 L 18 15 L 18 17 L 12 17 Z";
constexpr std::string_view kBubble =
    "M 4 4 L 20 4 C 21.1 4 22 4.9 22 6 L 22 15 C 22 16.1 21.1 17 20 17 L 10 17 "
    "L 5 21 L 5 17 L 4 17 C 2.9 17 2 16.1 2 15 L 2 6 C 2 4.9 2.9 4 4 4 Z";
constexpr std::string_view kBrackets =
    "M 8 4 L 10 4 L 10 6 L 8 6 L 8 18 L 10 18 L 10 20 L 6 20 L 6 4 Z M 16 4 "
    "L 18 4 L 18 20 L 14 20 L 14 18 L 16 18 L 16 6 L 14 6 L 14 4 Z";

struct MarkEntry {
    std::string_view hex;
    std::string_view path;
};

/// By assistant, in declaration order; an empty colour means no mark.
constexpr std::array<MarkEntry, 24> kMarks{{
    {"#D97757", kSpark},    // claude-desktop
    {"#D97757", kTerminal}, // claude-code
    {"#1F1D1A", kHexagon},  // cursor
    {"", ""},               // vscode
    {"", ""},               // vscode-insiders
    {"#1F1D1A", kCircle},   // codex
    {"#1F1D1A", kBubble},   // lm-studio
    {"#9046FF", kBubble},   // kiro
    {"#FF5F5F", kCircle},   // cherry-studio
    {"#18181B", kBrackets}, // cline
    {"#1F1D1A", kBubble},   // anythingllm
    {"#8E75B2", kSpark},    // gemini-cli
    {"#1F1D1A", kTerminal}, // copilot-cli
    {"#1F1D1A", kBrackets}, // opencode
    {"#FF6363", kDiamond},  // raycast
    {"#2BF121", kBubble},   // chatwise
    {"#1F1D1A", kDiamond},  // goose
    {"#0B100F", kDiamond},  // windsurf
    {"#01A4FF", kTerminal}, // warp
    {"#084CCF", kBrackets}, // zed
    {"#1FB8CD", kHexagon},  // perplexity
    {"#1F1D1A", kBrackets}, // jetbrains
    {"#1F1D1A", kSpark},    // boltai
    {"", ""},               // msty-studio
}};

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::optional<double> decimal(std::string_view piece) {
    if (piece.starts_with('+')) {
        piece.remove_prefix(1);
        if (piece.starts_with('-') || piece.starts_with('+')) {
            return std::nullopt;
        }
    }
    double value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc() || end != piece.data() + piece.size() || piece.empty()) {
        return std::nullopt;
    }
    return value;
}

void flush(char command, std::vector<double>& pending, std::vector<AssistantMark::Segment>& out) {
    using Case = AssistantMark::Segment::Case;
    std::size_t width = 0;
    Case kind = Case::move;
    if (command == 'M') {
        width = 2;
    } else if (command == 'L') {
        width = 2;
        kind = Case::line;
    } else if (command == 'C') {
        width = 6;
        kind = Case::curve;
    }
    if (width > 0) {
        for (std::size_t at = 0; at + width <= pending.size(); at += width) {
            AssistantMark::Segment segment{kind, {}};
            for (std::size_t i = 0; i < width; ++i) {
                segment.values[i] = pending[at + i];
            }
            out.push_back(segment);
        }
    }
    pending.clear();
}

} // namespace

std::optional<AssistantMark> AssistantMark::mark(Assistant assistant) {
    const MarkEntry& entry = kMarks[static_cast<std::size_t>(assistant.value())];
    if (entry.hex.empty()) {
        return std::nullopt;
    }
    return AssistantMark{entry.hex, entry.path};
}

std::string AssistantMark::initials(Assistant assistant) {
    switch (assistant.value()) {
    case Assistant::vsCode:
    case Assistant::vsCodeInsiders:
        return "VS";
    case Assistant::mstyStudio:
        return "MS";
    default:
        break;
    }
    // Every display name begins with an ASCII letter.
    std::string first(unicode::prefixCharacters(assistant.displayName(), 1));
    if (!first.empty() && first.front() >= 'a' && first.front() <= 'z') {
        first.front() = static_cast<char>(first.front() - 'a' + 'A');
    }
    return first;
}

std::vector<AssistantMark::Segment> AssistantMark::segments(std::string_view outline) {
    std::vector<Segment> out;
    std::vector<double> pending;
    char command = 0;
    std::size_t at = 0;
    while (at < outline.size()) {
        const std::size_t end = std::min(outline.find(' ', at), outline.size());
        const std::string_view piece = outline.substr(at, end - at);
        at = end + 1;
        if (piece.empty()) {
            continue;
        }
        if (isAsciiLetter(piece.front())) {
            flush(command, pending, out);
            if (piece.front() == 'Z') {
                out.push_back(Segment{Segment::Case::close, {}});
                command = 0;
            } else {
                command = piece.front();
            }
            continue;
        }
        const std::optional<double> number = decimal(piece);
        if (!number) {
            return out;
        }
        pending.push_back(*number);
    }
    flush(command, pending, out);
    return out;
}

std::optional<AssistantMark::RGB> AssistantMark::rgb() const {
    std::string_view digits = hex;
    if (digits.starts_with('#')) {
        digits.remove_prefix(1);
    }
    if (digits.size() != 6) {
        return std::nullopt;
    }
    bool negative = false;
    std::string_view body = digits;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : body) {
        const int digit = hexDigitValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    if (negative) {
        value = -value;
    }
    return RGB{static_cast<double>((value >> 16) & 0xFF) / 255.0,
               static_cast<double>((value >> 8) & 0xFF) / 255.0, static_cast<double>(value & 0xFF) / 255.0};
}

bool AssistantMark::isNearMonochrome() const {
    const std::optional<RGB> colour = rgb();
    if (!colour) {
        return true;
    }
    const double luminance = 0.2126 * colour->red + 0.7152 * colour->green + 0.0722 * colour->blue;
    return luminance < 0.15 || luminance > 0.85;
}

} // namespace quorvel
