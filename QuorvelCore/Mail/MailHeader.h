// Mailboxes and messages as the mail adapters report them.
#pragma once

#include "QuorvelCore/Encoding/JsonReader.h"
#include "QuorvelCore/Encoding/JsonWriter.h"
#include "QuorvelCore/Support/Instant.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// One Mail mailbox; `account` is absent for a mailbox of no account ("On My Mac").
struct MailboxSummary {
    std::optional<std::string> account;
    std::string name;
    std::int64_t messages = 0;
    std::int64_t unread = 0;

    void encode(JsonWriter& writer) const;
    static MailboxSummary decode(const nlohmann::json& json);
    bool operator==(const MailboxSummary&) const = default;
};

/// One message without its body.
struct MailHeader {
    std::string id;
    std::optional<std::string> account;
    std::string mailbox;
    std::string from;
    std::string subject;
    Instant date;
    bool read = false;

    void encode(JsonWriter& writer) const;
    static MailHeader decode(const nlohmann::json& json);
    bool operator==(const MailHeader&) const = default;
};

/// One message in full.
struct MailMessage {
    std::string id;
    std::optional<std::string> account;
    std::string mailbox;
    std::string from;
    std::vector<std::string> to;
    std::string subject;
    std::string body;
    Instant date;
    bool read = false;

    void encode(JsonWriter& writer) const;
    static MailMessage decode(const nlohmann::json& json);
    bool operator==(const MailMessage&) const = default;
};

/// A message body cut to a number of user-perceived characters and to the bytes that go with them
/// (`unicode::bytesForCharacters`), so that one character of endless combining marks cannot fill it.
struct BoundedBody {
    static constexpr std::int64_t defaultCap = 4000;

    std::string text;
    bool truncated = false;
    /// The full body's length in characters.
    std::int64_t totalLength = 0;

    BoundedBody(std::string_view body, std::int64_t cap = defaultCap);
    bool operator==(const BoundedBody&) const = default;
};

} // namespace quorvel
