#include "QuorvelCore/Support/PercentEncoding.h"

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

} // namespace quorvel::PercentEncoding
