#pragma once

#include "QuorvelCore/Support/Instant.h"

#include <string>
#include <string_view>

namespace quorvel {

/// A day as the user's locale writes it in its medium style, without the time ("Mar 11, 2026" in en_US):
/// ICU's formats, in `locale` (the process's default when empty) and the time zone `zone` (the system's when
/// empty). Its spaces are no-break spaces, so that a line of text never breaks inside the day.
std::string mediumDate(Instant at, std::string_view locale = {}, std::string_view zone = {});

} // namespace quorvel
