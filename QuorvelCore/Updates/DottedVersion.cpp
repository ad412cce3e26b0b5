// Version numbers as dotted decimals, compared part by part as numbers.
#include "QuorvelCore/Updates/DottedVersion.h"

#include <algorithm>
#include <vector>

namespace quorvel::DottedVersion {
namespace {

/// The parts without their leading zeros ("007" is "7", "0" is ""), so that numbers of any length compare by
/// length and then digit by digit.
std::optional<std::vector<std::string_view>> parts(std::string_view version) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = version.find('.', start);
        std::string_view part = version.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (part.empty()) {
            return std::nullopt;
        }
        for (char c : part) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
        }
        while (!part.empty() && part.front() == '0') {
            part.remove_prefix(1);
        }
        out.push_back(part);
        if (dot == std::string_view::npos) {
            return out;
        }
        start = dot + 1;
    }
}

std::strong_ordering comparePart(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) {
        return left.size() <=> right.size();
    }
    const int order = left.compare(right);
    return order < 0 ? std::strong_ordering::less
                     : (order > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

} // namespace

bool isValid(std::string_view version) {
    return parts(version).has_value();
}

std::optional<std::strong_ordering> compare(std::string_view left, std::string_view right) {
    const auto leftParts = parts(left);
    const auto rightParts = parts(right);
    if (!leftParts || !rightParts) {
        return std::nullopt;
    }
    const std::size_t count = std::max(leftParts->size(), rightParts->size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view a = i < leftParts->size() ? (*leftParts)[i] : std::string_view{};
        const std::string_view b = i < rightParts->size() ? (*rightParts)[i] : std::string_view{};
        if (const auto order = comparePart(a, b); order != 0) {
            return order;
        }
    }
    return std::strong_ordering::equal;
}

} // namespace quorvel::DottedVersion
