#pragma once

#include "QuorvelCore/Mail/HugePageAllocator.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quorvel {

/// The inverted index of message bodies: which documents hold each token. Documents are numbered by their
/// position in the list the index was built from.
///
/// Tokens: the text is lower-cased (Unicode, not locale-specific) and cut at every user-perceived character
/// that is neither a letter (first code point alphabetic) nor a number (first code point with a numeric
/// type); empty pieces are dropped. Tokens are kept in composed form (NFC), so canonically equivalent
/// spellings are one token.
class MailBodyIndex {
public:
    /// One document: its id and its text, read while the index is built.
    struct Document {
        std::string_view id;
        std::string_view text;
    };

    /// The tokens of `text` in text order, repeats kept.
    static std::vector<std::string> tokenize(std::string_view text);

    /// Calls `visit(token)` for every token of `text` in text order; each view lasts for its call only.
    template <typename Visit> static void forEachToken(std::string_view text, Visit&& visit) {
        using V = std::remove_reference_t<Visit>;
        tokenizeInto(
            text, [](void* context, std::string_view token) { (*static_cast<V*>(context))(token); },
            const_cast<void*>(static_cast<const void*>(&visit)));
    }

    MailBodyIndex() = default;
    explicit MailBodyIndex(const std::vector<Document>& documents);

    /// Ids of the documents that hold every distinct token of `query` as a whole token, in document order. A
    /// query without tokens finds nothing.
    std::vector<std::string> search(std::string_view query) const;
    /// The numbers of the documents `search` finds, ascending.
    std::vector<std::uint32_t> matchingDocuments(std::string_view query) const;

    /// Number of documents.
    std::int64_t indexedCount() const { return static_cast<std::int64_t>(ids_.size()); }
    /// Number of distinct tokens.
    std::int64_t tokenCount() const { return static_cast<std::int64_t>(tokenStart_.size()) - 1; }

private:
    using TokenSink = void (*)(void* context, std::string_view token);
    static void tokenizeInto(std::string_view text, TokenSink sink, void* context);

    /// One slot of the token table, everything a build needs about a token on one cache line: its full hash,
    /// its number + 1 (0 marks an empty slot), its length, its first bytes, and the last document that held
    /// it with the count of documents that did.
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t token = 0;
        std::uint32_t length = 0;
        std::uint32_t lastDocument = 0;
        std::uint32_t documents = 0;
        std::uint64_t prefix = 0;
    };

    /// The slot that holds the token, or else the empty slot where it belongs.
    std::size_t probe(std::uint64_t hash, std::uint64_t prefix, std::string_view token) const;
    /// The token's number, or -1.
    std::int64_t find(std::string_view token) const;
    void grow();
    std::string_view tokenText(std::size_t number) const {
        return std::string_view(tokenBytes_)
            .substr(tokenStart_[number], tokenStart_[number + 1] - tokenStart_[number]);
    }

    std::vector<std::string> ids_;
    std::vector<Slot, HugePageAllocator<Slot>> slots_;
    /// Token texts back to back; token n spans [tokenStart_[n], tokenStart_[n + 1]).
    std::string tokenBytes_;
    std::vector<std::size_t> tokenStart_{0};
    /// Ascending document numbers of token n: documents_[postingStart_[n] ... postingStart_[n + 1]).
    std::vector<std::size_t> postingStart_{0};
    std::vector<std::uint32_t, HugePageAllocator<std::uint32_t>> documents_;
};

} // namespace quorvel
