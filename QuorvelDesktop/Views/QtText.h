#pragma once

#include <QString>

#include <string_view>

namespace quorvel {

/// UTF-8 text as a QString; ill-formed bytes become U+FFFD.
inline QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace quorvel
