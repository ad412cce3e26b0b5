#include "QuorvelCore/Mail/MailHeader.h"

#include "QuorvelCore/Support/UnicodeText.h"

#include <nlohmann/json.hpp>

namespace quorvel {

void MailboxSummary::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("account", account);
    w.field("messages", messages);
    w.field("name", name);
    w.field("unread", unread);
    w.endObject();
}

MailboxSummary MailboxSummary::decode(const nlohmann::json& json) {
    JsonReader r(json, "MailboxSummary");
    return MailboxSummary{r.optionalString("account"), r.string("name"), r.integer("messages"),
                          r.integer("unread")};
}

void MailHeader::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("account", account);
    w.field("date", date);
    w.field("from", from);
    w.field("id", id);
    w.field("mailbox", mailbox);
    w.field("read", read);
    w.field("subject", subject);
    w.endObject();
}

MailHeader MailHeader::decode(const nlohmann::json& json) {
    JsonReader r(json, "MailHeader");
    return MailHeader{r.string("id"),      r.optionalString("account"), r.string("mailbox"), r.string("from"),
                      r.string("subject"), r.instant("date"),           r.boolean("read")};
}

void MailMessage::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("account", account);
    w.field("body", body);
    w.field("date", date);
    w.field("from", from);
    w.field("id", id);
    w.field("mailbox", mailbox);
    w.field("read", read);
    w.field("subject", subject);
    w.field("to", to);
    w.endObject();
}

MailMessage MailMessage::decode(const nlohmann::json& json) {
    JsonReader r(json, "MailMessage");
    return MailMessage{r.string("id"),   r.optionalString("account"), r.string("mailbox"), r.string("from"),
                       r.strings("to"),  r.string("subject"),         r.string("body"),    r.instant("date"),
                       r.boolean("read")};
}

BoundedBody::BoundedBody(std::string_view body, std::int64_t cap)
    : totalLength(unicode::characterCount(body)) {
    text = std::string(unicode::prefixCharacters(body, cap, unicode::bytesForCharacters(cap)));
    truncated = text.size() < body.size();
}

} // namespace quorvel
