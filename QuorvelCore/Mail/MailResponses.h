// The answers of the mail tools.
#pragma once

#include "QuorvelCore/Mail/MailHeader.h"

namespace quorvel {

/// The answer of `mail_mailboxes`.
struct MailboxesResponse {
    std::int64_t count = 0;
    std::vector<MailboxSummary> mailboxes;

    explicit MailboxesResponse(std::vector<MailboxSummary> mailboxes);
    void encode(JsonWriter& writer) const;
    static MailboxesResponse decode(const nlohmann::json& json);
    bool operator==(const MailboxesResponse&) const = default;
};

/// The answer of `mail_list`.
struct MailListResponse {
    std::string mailbox;
    std::optional<std::string> account;
    std::int64_t totalMessages = 0;
    std::int64_t count = 0;
    bool truncated = false;
    std::vector<MailHeader> messages;

    MailListResponse(std::string mailbox, std::optional<std::string> account, std::int64_t totalMessages,
                     std::vector<MailHeader> messages);
    void encode(JsonWriter& writer) const;
    static MailListResponse decode(const nlohmann::json& json);
    bool operator==(const MailListResponse&) const = default;
};

/// One hit of `mail_search`; `snippet` is present on content hits only.
struct MailSearchHit {
    std::string id;
    std::optional<std::string> account;
    std::string mailbox;
    std::string from;
    std::string subject;
    Instant date;
    bool read = false;
    std::optional<std::string> snippet;

    MailSearchHit(const MailHeader& header, std::optional<std::string> snippet);
    void encode(JsonWriter& writer) const;
    static MailSearchHit decode(const nlohmann::json& json);
    bool operator==(const MailSearchHit&) const = default;
};

/// How much mail the body index covered and how old it was.
struct MailIndexCoverage {
    std::int64_t indexedMessages = 0;
    std::int64_t totalMessages = 0;
    std::int64_t ageSeconds = 0;

    void encode(JsonWriter& writer) const;
    static MailIndexCoverage decode(const nlohmann::json& json);
    bool operator==(const MailIndexCoverage&) const = default;
};

/// The answer of `mail_search`.
struct MailSearchResponse {
    std::string query;
    std::string scope;
    std::optional<std::string> mailbox;
    std::int64_t totalMatches = 0;
    std::int64_t count = 0;
    bool truncated = false;
    std::optional<MailIndexCoverage> coverage;
    std::vector<MailSearchHit> messages;

    MailSearchResponse(std::string query, std::string scope, std::optional<std::string> mailbox,
                       std::int64_t totalMatches, std::optional<MailIndexCoverage> coverage,
                       std::vector<MailSearchHit> messages);
    void encode(JsonWriter& writer) const;
    static MailSearchResponse decode(const nlohmann::json& json);
    bool operator==(const MailSearchResponse&) const = default;
};

/// The answer of `mail_unread`.
struct MailUnreadResponse {
    std::optional<std::string> mailbox;
    std::int64_t totalUnread = 0;
    std::int64_t count = 0;
    bool truncated = false;
    std::vector<MailHeader> messages;

    MailUnreadResponse(std::optional<std::string> mailbox, std::int64_t totalUnread,
                       std::vector<MailHeader> messages);
    void encode(JsonWriter& writer) const;
    static MailUnreadResponse decode(const nlohmann::json& json);
    bool operator==(const MailUnreadResponse&) const = default;
};

/// The answer of `mail_index`.
struct MailIndexResponse {
    std::int64_t indexedMessages = 0;
    std::int64_t totalMessages = 0;
    /// Wall-clock seconds of the build, rounded to the millisecond.
    double buildSeconds = 0;

    MailIndexResponse(std::int64_t indexedMessages, std::int64_t totalMessages, double buildSeconds);
    void encode(JsonWriter& writer) const;
    static MailIndexResponse decode(const nlohmann::json& json);
    bool operator==(const MailIndexResponse&) const = default;
};

/// The message of `mail_read`: every field of the message but its body, the bounded body, and a link that
/// opens the message in Mail.
struct MailFullMessage {
    std::string id;
    std::optional<std::string> account;
    std::string mailbox;
    std::string from;
    std::vector<std::string> to;
    std::string subject;
    Instant date;
    bool read = false;
    std::string body;
    bool bodyTruncated = false;
    std::int64_t bodyLength = 0;
    std::string deeplink;

    MailFullMessage(const MailMessage& message, const BoundedBody& boundedBody);
    /// "message://%3C" + the id + "%3E", every byte of the id outside RFC 3986's unreserved characters and
    /// "@" percent-encoded.
    static std::string deeplinkFor(std::string_view messageID);
    void encode(JsonWriter& writer) const;
    static MailFullMessage decode(const nlohmann::json& json);
    bool operator==(const MailFullMessage&) const = default;

private:
    MailFullMessage() = default;
};

/// The answer of `mail_read`.
struct MailReadResponse {
    MailFullMessage message;

    void encode(JsonWriter& writer) const;
    static MailReadResponse decode(const nlohmann::json& json);
    bool operator==(const MailReadResponse&) const = default;
};

} // namespace quorvel
