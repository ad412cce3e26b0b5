#include "QuorvelCore/Support/PercentEncoding.h"

#include "QuorvelCore/Support/HexDigit.h"

namespace quorvel::PercentEncoding {

std::string encoded(std::string_view text, Unreserved unreserved, std::string_view alsoKept) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const std::string_view marks = unreserved == Unreserved::rfc3986 ? "-._~" : "-_.!~*'()";
    std::string out;
    out.reserve(text.size() * 3);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          marks.find(c) != std::string_view::npos ||
                          alsoKept.find(c) != std::string_view::npos;
        if (kept) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0F]);
        }
    }
    return out;
}

std::optional<std::string> decoded(std::string_view text, Decoding decoding) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            const int high = i + 2 < text.size() ? hexDigitValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hexDigitValue(text[i + 2]) : -1;
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high << 4 | low));
                i += 2;
                continue;
            }
            if (!decoding.keepMalformed) {
                return std::nullopt;
            }
        }
        out.push_back(c == '+' && decoding.plusIsSpace ? ' ' : c);
    }
    return out;
}

} // namespace quorvel::PercentEncoding
