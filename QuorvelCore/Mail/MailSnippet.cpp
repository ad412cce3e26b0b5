#include "QuorvelCore/Mail/MailSnippet.h"

#include "QuorvelCore/Mail/MailBodyIndex.h"
#include "QuorvelCore/Mail/MailCharacters.h"
#include "QuorvelCore/Support/UnicodeText.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace quorvel::MailSnippet {
namespace {

constexpr std::string_view ellipsis = "\u2026";

/// A window of whole characters, as character positions.
struct Window {
    std::size_t first;
    std::size_t last; // one past
};

std::string render(std::string_view flat, const std::vector<std::size_t>& bounds, Window window) {
    const std::size_t count = bounds.size() - 1;
    std::string out;
    if (window.first > 0) {
        out.append(ellipsis);
    }
    out.append(flat.substr(bounds[window.first], bounds[window.last] - bounds[window.first]));
    if (window.last < count) {
        out.append(ellipsis);
    }
    return out;
}

std::size_t characterIndexAt(const std::vector<std::size_t>& bounds, std::size_t offset, bool& exact) {
    auto it = std::lower_bound(bounds.begin(), bounds.end(), offset);
    exact = it != bounds.end() && *it == offset;
    return static_cast<std::size_t>(it - bounds.begin());
}

/// The body's bytes from `first` to `last`, line feeds as spaces, with "…" where the body goes on.
std::string renderBytes(std::string_view body, std::size_t first, std::size_t last, bool marks) {
    std::string out;
    out.reserve(last - first + 6);
    if (marks && first > 0) {
        out.append(ellipsis);
    }
    for (std::size_t k = first; k < last; ++k) {
        out.push_back(body[k] == '\n' ? ' ' : body[k]);
    }
    if (marks && last < body.size()) {
        out.append(ellipsis);
    }
    return out;
}

/// ASCII bodies: every byte is a character (flattening leaves no CR LF pair), and lower-casing keeps
/// positions.
std::string makeAscii(std::string_view body, const std::vector<std::string>& tokens, std::size_t reach) {
    std::string lowered(body);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + ('a' - 'A'));
        }
    }
    for (const std::string& token : tokens) {
        const std::size_t at = lowered.find(token);
        if (at == std::string::npos) {
            continue;
        }
        const std::size_t first = at > reach ? at - reach : 0;
        const std::size_t last = std::min(body.size(), at + token.size() + reach);
        return renderBytes(body, first, last, true);
    }
    return renderBytes(body, 0, std::min(body.size(), 2 * reach), false);
}

} // namespace

std::string make(std::string_view body, std::string_view query, std::int64_t radius) {
    const std::size_t reach = radius > 0 ? static_cast<std::size_t>(radius) : 0;
    const std::vector<std::string> tokens = MailBodyIndex::tokenize(query);
    if (MailCharacters::isAscii(body)) {
        return makeAscii(body, tokens, reach);
    }
    std::string flat(body);
    std::replace(flat.begin(), flat.end(), '\n', ' ');

    const std::vector<std::size_t> bounds = MailCharacters::boundaries(flat);
    std::string lowered = unicode::composed(unicode::lowercased(flat));
    std::vector<std::size_t> loweredBounds = MailCharacters::boundaries(lowered);
    if (loweredBounds.size() != bounds.size()) {
        // Lower-casing changed the character count: lower-case character by character instead.
        lowered.clear();
        loweredBounds.clear();
        for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
            loweredBounds.push_back(lowered.size());
            lowered +=
                unicode::composed(unicode::lowercased(flat.substr(bounds[k], bounds[k + 1] - bounds[k])));
        }
        loweredBounds.push_back(lowered.size());
    }
    const std::size_t count = bounds.size() - 1;

    for (const std::string& token : tokens) {
        for (std::size_t at = lowered.find(token); at != std::string::npos;
             at = lowered.find(token, at + 1)) {
            bool startExact = false;
            bool endExact = false;
            const std::size_t first = characterIndexAt(loweredBounds, at, startExact);
            const std::size_t last = characterIndexAt(loweredBounds, at + token.size(), endExact);
            if (!startExact || !endExact) {
                continue;
            }
            Window window{first, last};
            const std::size_t sideBytes = unicode::bytesForCharacters(static_cast<std::int64_t>(reach));
            while (window.first > 0 && first - window.first < reach &&
                   bounds[first] - bounds[window.first - 1] <= sideBytes) {
                --window.first;
            }
            while (window.last < count && window.last - last < reach &&
                   bounds[window.last + 1] - bounds[last] <= sideBytes) {
                ++window.last;
            }
            return render(flat, bounds, window);
        }
    }
    std::size_t end = std::min(count, 2 * reach);
    const std::size_t headBytes = unicode::bytesForCharacters(static_cast<std::int64_t>(2 * reach));
    while (end > 0 && bounds[end] > headBytes) {
        --end;
    }
    return flat.substr(0, bounds[end]);
}

} // namespace quorvel::MailSnippet
