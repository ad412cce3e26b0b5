#pragma once

#include "QuorvelCore/AssistantIdentity/Assistant.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// The small emblem that stands for an assistant: a colour and an outline in a 24 x 24 box (origin top left,
/// y downwards), written in a tiny subset of the SVG path language ("M", "L", "C", "Z", absolute, one space
/// between pieces).
struct AssistantMark {
    /// A colour as red, green and blue, each from 0 to 1.
    struct RGB {
        double red = 0;
        double green = 0;
        double blue = 0;
        bool operator==(const RGB&) const = default;
    };

    /// One drawing step. `move` and `line` use the first two values; `curve` all six (first control point,
    /// second control point, end point); `close` none.
    struct Segment {
        enum class Case : std::uint8_t { move, line, curve, close };
        Case kind = Case::close;
        std::array<double, 6> values{};

        bool operator==(const Segment&) const = default;
    };

    /// The box's side.
    static constexpr double side = 24;

    /// "#" and six hexadecimal digits.
    std::string_view hex;
    std::string_view path;

    /// The mark of the assistant; nothing for VS Code, VS Code Insiders and Msty Studio.
    static std::optional<AssistantMark> mark(Assistant assistant);
    /// What is drawn when there is no mark: "VS", "MS", or the display name's first character upper-cased.
    static std::string initials(Assistant assistant);
    /// The outline's segments. Pieces are split at spaces; a piece starting with a letter sets the command
    /// ("Z" closes); numbers gather until the next letter and become segments of the command, two or six at a
    /// time, left-overs dropped; relative and other commands draw nothing; a piece that is neither ends the
    /// reading, its pending numbers dropped.
    static std::vector<Segment> segments(std::string_view outline);
    std::vector<Segment> segments() const { return segments(path); }

    /// Nothing when `hex` is not one optional "#" and six hexadecimal digits.
    std::optional<RGB> rgb() const;
    /// Too dark or too light to show as a colour: luminance below 0.15 or above 0.85, or no colour at all.
    bool isNearMonochrome() const;

    bool operator==(const AssistantMark&) const = default;
};

} // namespace quorvel
