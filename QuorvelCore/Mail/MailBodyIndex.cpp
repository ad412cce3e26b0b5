// The inverted index of message bodies: which documents hold each token.
#include "QuorvelCore/Mail/MailBodyIndex.h"

#include "QuorvelCore/Mail/MailCharacters.h"
#include "QuorvelCore/Support/UnicodeText.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace quorvel {
namespace {

/// For ASCII bytes: 1 for a lower-case letter or digit, 2 for an upper-case letter, 0 for a separator.
constexpr std::array<std::uint8_t, 256> asciiClass = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = '0'; c <= '9'; ++c) {
        table[c] = 1;
    }
    for (int c = 'a'; c <= 'z'; ++c) {
        table[c] = 1;
    }
    for (int c = 'A'; c <= 'Z'; ++c) {
        table[c] = 2;
    }
    return table;
}();

inline bool isAsciiByte(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

/// The token's hash; `prefix` receives its first eight bytes, zero-padded.
inline std::uint64_t hashToken(std::string_view token, std::uint64_t& prefix) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ token.size();
    const char* p = token.data();
    std::size_t n = token.size();
    if (n <= 8) {
        prefix = 0;
        std::memcpy(&prefix, p, n);
        h = (h ^ prefix) * 0x94D049BB133111EBull;
    } else {
        std::memcpy(&prefix, p, 8);
        while (n >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
            h ^= h >> 31;
            p += 8;
            n -= 8;
        }
        std::uint64_t tail = 0;
        std::memcpy(&tail, p, n);
        h = (h ^ tail) * 0x94D049BB133111EBull;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return h;
}

/// Collects the characters of one token; tokens with non-ASCII characters are handed on composed.
class TokenBuilder {
public:
    void append(std::string_view character) {
        if (!nonAscii_ && !MailCharacters::isAscii(character)) {
            nonAscii_ = true;
        }
        token_.append(character);
    }
    void append(char c) { token_.push_back(c); }
    template <typename Emit> void flush(Emit& emit) {
        if (token_.empty()) {
            return;
        }
        if (nonAscii_) {
            emit(std::string_view(unicode::composed(token_)));
        } else {
            emit(std::string_view(token_));
        }
        token_.clear();
        nonAscii_ = false;
    }

private:
    std::string token_;
    bool nonAscii_ = false;
};

/// Lower-cases ASCII text into `out`.
void lowerAscii(std::string_view text, std::string& out) {
    out.resize(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        out[k] = asciiClass[static_cast<unsigned char>(c)] == 2 ? static_cast<char>(c + ('a' - 'A')) : c;
    }
}

/// The tokens of lower-cased ASCII text, as views into it.
template <typename Emit> void tokenizeLoweredAscii(std::string_view lowered, Emit& emit) {
    const char* s = lowered.data();
    const std::size_t n = lowered.size();
    std::size_t i = 0;
    while (i < n) {
        while (i < n && asciiClass[static_cast<unsigned char>(s[i])] == 0) {
            ++i;
        }
        const std::size_t start = i;
        while (i < n && asciiClass[static_cast<unsigned char>(s[i])] != 0) {
            ++i;
        }
        if (i > start) {
            emit(std::string_view(s + start, i - start));
        }
    }
}

template <typename Emit> void tokenizeAscii(std::string_view text, Emit& emit) {
    std::string lowered;
    lowerAscii(text, lowered);
    tokenizeLoweredAscii(std::string_view(lowered), emit);
}

/// Text with non-ASCII bytes: lower-cased whole, then walked character by character. A byte that is ASCII and
/// followed by ASCII is a character of its own (CR LF aside, which holds no word character either way); every
/// stretch around non-ASCII bytes, widened by one ASCII byte on each side, is cut into characters by ICU.
template <typename Emit> void tokenizeUnicode(std::string_view text, Emit& emit) {
    const std::string lowered = unicode::lowercased(text);
    const char* s = lowered.data();
    const std::size_t n = lowered.size();
    TokenBuilder builder;
    std::size_t i = 0;
    while (i < n) {
        if (isAsciiByte(s[i]) && (i + 1 >= n || isAsciiByte(s[i + 1]))) {
            if (asciiClass[static_cast<unsigned char>(s[i])] != 0) {
                builder.append(s[i]);
            } else {
                builder.flush(emit);
            }
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < n) {
            if (!isAsciiByte(s[j]) || (j + 1 < n && !isAsciiByte(s[j + 1]))) {
                ++j;
                continue;
            }
            if (j > i && !isAsciiByte(s[j - 1])) {
                ++j; // the ASCII byte after a non-ASCII run may belong to its last character
            }
            break;
        }
        const std::string_view stretch(s + i, j - i);
        const std::vector<std::size_t> bounds = MailCharacters::boundaries(stretch);
        for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
            const std::string_view character = stretch.substr(bounds[k], bounds[k + 1] - bounds[k]);
            if (MailCharacters::isWordCharacter(character)) {
                builder.append(character);
            } else {
                builder.flush(emit);
            }
        }
        i = j;
    }
    builder.flush(emit);
}

template <typename Emit> void tokenizeText(std::string_view text, Emit& emit) {
    if (MailCharacters::isAscii(text)) {
        tokenizeAscii(text, emit);
    } else {
        tokenizeUnicode(text, emit);
    }
}

} // namespace

void MailBodyIndex::tokenizeInto(std::string_view text, TokenSink sink, void* context) {
    auto emit = [&](std::string_view token) { sink(context, token); };
    tokenizeText(text, emit);
}

std::vector<std::string> MailBodyIndex::tokenize(std::string_view text) {
    std::vector<std::string> tokens;
    auto emit = [&](std::string_view token) { tokens.emplace_back(token); };
    tokenizeText(text, emit);
    return tokens;
}

namespace {

/// The tokens of one document with their hashes and prefixes, kept so that their slots can be fetched ahead.
struct DocumentTokens {
    std::string lowered;
    /// Copies of tokens that do not stand in `lowered` (text with non-ASCII characters).
    std::string copies;
    std::vector<std::string_view> tokens;
    std::vector<std::uint64_t> hashes;
    std::vector<std::uint64_t> prefixes;

    void clear() {
        tokens.clear();
        hashes.clear();
        prefixes.clear();
        copies.clear();
    }
    void add(std::string_view token) {
        std::uint64_t prefix = 0;
        hashes.push_back(hashToken(token, prefix));
        prefixes.push_back(prefix);
        tokens.push_back(token);
    }
    void read(std::string_view text) {
        clear();
        if (MailCharacters::isAscii(text)) {
            lowerAscii(text, lowered);
            auto emit = [&](std::string_view token) { add(token); };
            tokenizeLoweredAscii(std::string_view(lowered), emit);
            return;
        }
        // Tokens arrive in a scratch buffer here: copy them, then view the copies once all are in.
        std::vector<std::size_t> ends;
        auto emit = [&](std::string_view token) {
            copies.append(token);
            ends.push_back(copies.size());
        };
        tokenizeUnicode(text, emit);
        std::size_t begin = 0;
        for (std::size_t end : ends) {
            add(std::string_view(copies).substr(begin, end - begin));
            begin = end;
        }
    }
};

} // namespace

MailBodyIndex::MailBodyIndex(const std::vector<Document>& documents) {
    ids_.reserve(documents.size());
    slots_.resize(1024);
    std::size_t textBytes = 0;
    for (const Document& document : documents) {
        textBytes += document.text.size();
    }
    // First pass: number the tokens and note, document by document, the tokens met for the first time in it.
    std::vector<std::uint32_t, HugePageAllocator<std::uint32_t>> firstUses;
    // Prose holds about one token in six bytes, fewer of them new to their document; room for one in eight
    // spares the copies of growing in steps.
    firstUses.reserve(textBytes / 8 + 1024);
    std::vector<std::size_t> documentEnds;
    documentEnds.reserve(documents.size());
    DocumentTokens tokens;
    constexpr std::size_t lookAhead = 8;
    for (const Document& document : documents) {
        const auto number = static_cast<std::uint32_t>(ids_.size());
        ids_.emplace_back(document.id);
        tokens.read(document.text);
        const std::size_t count = tokens.tokens.size();
        for (std::size_t k = 0; k < count; ++k) {
            if (k + lookAhead < count) {
                __builtin_prefetch(&slots_[tokens.hashes[k + lookAhead] & (slots_.size() - 1)]);
            }
            const std::string_view token = tokens.tokens[k];
            const std::size_t at = probe(tokens.hashes[k], tokens.prefixes[k], token);
            Slot* slot = &slots_[at];
            if (slot->token == 0) {
                const auto id = static_cast<std::uint32_t>(tokenStart_.size() - 1);
                tokenBytes_.append(token);
                tokenStart_.push_back(tokenBytes_.size());
                *slot = Slot{tokens.hashes[k], id + 1, static_cast<std::uint32_t>(token.size()),
                             number,           1,      tokens.prefixes[k]};
                firstUses.push_back(id);
                // At most half full.
                if ((static_cast<std::size_t>(id) + 1) * 2 > slots_.size()) {
                    grow();
                }
            } else if (slot->lastDocument != number) {
                slot->lastDocument = number;
                ++slot->documents;
                firstUses.push_back(slot->token - 1);
            }
        }
        documentEnds.push_back(firstUses.size());
    }
    // Second pass: lay the postings out token by token, each in document order.
    const std::size_t tokenTotal = tokenStart_.size() - 1;
    postingStart_.assign(tokenTotal + 1, 0);
    for (const Slot& slot : slots_) {
        if (slot.token != 0) {
            postingStart_[slot.token] = slot.documents;
        }
    }
    for (std::size_t id = 0; id < tokenTotal; ++id) {
        postingStart_[id + 1] += postingStart_[id];
    }
    documents_.resize(firstUses.size());
    std::vector<std::size_t> cursor(postingStart_.begin(), postingStart_.end() - 1);
    std::size_t use = 0;
    for (std::size_t number = 0; number < documentEnds.size(); ++number) {
        for (; use < documentEnds[number]; ++use) {
            documents_[cursor[firstUses[use]]++] = static_cast<std::uint32_t>(number);
        }
    }
}

std::size_t MailBodyIndex::probe(std::uint64_t hash, std::uint64_t prefix, std::string_view token) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.token == 0) {
            return at;
        }
        if (slot.hash == hash && slot.length == token.size() && slot.prefix == prefix &&
            (token.size() <= 8 || tokenText(slot.token - 1) == token)) {
            return at;
        }
    }
}

std::int64_t MailBodyIndex::find(std::string_view token) const {
    if (slots_.empty()) {
        return -1;
    }
    std::uint64_t prefix = 0;
    const std::uint64_t hash = hashToken(token, prefix);
    const Slot& slot = slots_[probe(hash, prefix, token)];
    return slot.token == 0 ? -1 : static_cast<std::int64_t>(slot.token) - 1;
}

void MailBodyIndex::grow() {
    std::vector<Slot, HugePageAllocator<Slot>> larger(slots_.size() * 2);
    const std::size_t mask = larger.size() - 1;
    for (const Slot& slot : slots_) {
        if (slot.token == 0) {
            continue;
        }
        std::size_t at = slot.hash & mask;
        while (larger[at].token != 0) {
            at = (at + 1) & mask;
        }
        larger[at] = slot;
    }
    slots_.swap(larger);
}

std::vector<std::uint32_t> MailBodyIndex::matchingDocuments(std::string_view query) const {
    std::vector<std::string> queryTokens = tokenize(query);
    std::sort(queryTokens.begin(), queryTokens.end());
    queryTokens.erase(std::unique(queryTokens.begin(), queryTokens.end()), queryTokens.end());
    if (queryTokens.empty() || documents_.empty()) {
        return {};
    }
    using Posting = std::pair<const std::uint32_t*, const std::uint32_t*>;
    std::vector<Posting> lists;
    lists.reserve(queryTokens.size());
    for (const std::string& token : queryTokens) {
        const std::int64_t number = find(token);
        if (number < 0) {
            return {};
        }
        const auto n = static_cast<std::size_t>(number);
        lists.emplace_back(documents_.data() + postingStart_[n], documents_.data() + postingStart_[n + 1]);
    }
    // Intersection is order-free; starting from the shortest list keeps it cheap.
    std::sort(lists.begin(), lists.end(),
              [](const Posting& a, const Posting& b) { return a.second - a.first < b.second - b.first; });
    std::vector<std::uint32_t> result(lists.front().first, lists.front().second);
    std::vector<std::uint32_t> next;
    for (std::size_t k = 1; k < lists.size() && !result.empty(); ++k) {
        next.clear();
        const auto [begin, end] = lists[k];
        if (static_cast<std::size_t>(end - begin) / 16 > result.size()) {
            // A short list against a long one: search the long one instead of walking it.
            const std::uint32_t* from = begin;
            for (std::uint32_t document : result) {
                from = std::lower_bound(from, end, document);
                if (from == end) {
                    break;
                }
                if (*from == document) {
                    next.push_back(document);
                }
            }
        } else {
            std::set_intersection(result.begin(), result.end(), begin, end, std::back_inserter(next));
        }
        result.swap(next);
    }
    return result;
}

std::vector<std::string> MailBodyIndex::search(std::string_view query) const {
    std::vector<std::string> found;
    for (std::uint32_t number : matchingDocuments(query)) {
        found.push_back(ids_[number]);
    }
    return found;
}

} // namespace quorvel
