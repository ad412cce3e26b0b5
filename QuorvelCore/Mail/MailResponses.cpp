#include "QuorvelCore/Mail/MailResponses.h"

#include "QuorvelCore/Support/PercentEncoding.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace quorvel {

MailboxesResponse::MailboxesResponse(std::vector<MailboxSummary> mailboxes)
    : count(static_cast<std::int64_t>(mailboxes.size()))
    , mailboxes(std::move(mailboxes)) {}

void MailboxesResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("count", count);
    w.field("mailboxes", mailboxes);
    w.endObject();
}

MailboxesResponse MailboxesResponse::decode(const nlohmann::json& json) {
    JsonReader r(json, "MailboxesResponse");
    MailboxesResponse response(r.records<MailboxSummary>("mailboxes"));
    response.count = r.integer("count");
    return response;
}

MailListResponse::MailListResponse(std::string mailbox, std::optional<std::string> account,
                                   std::int64_t totalMessages, std::vector<MailHeader> messages)
    : mailbox(std::move(mailbox))
    , account(std::move(account))
    , totalMessages(totalMessages)
    , count(static_cast<std::int64_t>(messages.size()))
    , truncated(count < totalMessages)
    , messages(std::move(messages)) {}

void MailListResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("account", account);
    w.field("count", count);
    w.field("mailbox", mailbox);
    w.field("messages", messages);
    w.field("totalMessages", totalMessages);
    w.field("truncated", truncated);
    w.endObject();
}

MailListResponse MailListResponse::decode(const nlohmann::json& json) {
    JsonReader r(json, "MailListResponse");
    MailListResponse response(r.string("mailbox"), r.optionalString("account"), r.integer("totalMessages"),
                              r.records<MailHeader>("messages"));
    response.count = r.integer("count");
    response.truncated = r.boolean("truncated");
    return response;
}

MailSearchHit::MailSearchHit(const MailHeader& header, std::optional<std::string> snippet)
    : id(header.id)
    , account(header.account)
    , mailbox(header.mailbox)
    , from(header.from)
    , subject(header.subject)
    , date(header.date)
    , read(header.read)
    , snippet(std::move(snippet)) {}

void MailSearchHit::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("account", account);
    w.field("date", date);
    w.field("from", from);
    w.field("id", id);
    w.field("mailbox", mailbox);
    w.field("read", read);
    w.field("snippet", snippet);
    w.field("subject", subject);
    w.endObject();
}

MailSearchHit MailSearchHit::decode(const nlohmann::json& json) {
    JsonReader r(json, "MailSearchHit");
    return MailSearchHit(MailHeader::decode(json), r.optionalString("snippet"));
}

void MailIndexCoverage::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("ageSeconds", ageSeconds);
    w.field("indexedMessages", indexedMessages);
    w.field("totalMessages", totalMessages);
    w.endObject();
}

MailIndexCoverage MailIndexCoverage::decode(const nlohmann::json& json) {
    JsonReader r(json, "MailIndexCoverage");
    return MailIndexCoverage{r.integer("indexedMessages"), r.integer("totalMessages"),
                             r.integer("ageSeconds")};
}

MailSearchResponse::MailSearchResponse(std::string query, std::string scope,
                                       std::optional<std::string> mailbox, std::int64_t totalMatches,
                                       std::optional<MailIndexCoverage> coverage,
                                       std::vector<MailSearchHit> messages)
    : query(std::move(query))
    , scope(std::move(scope))
    , mailbox(std::move(mailbox))
    , totalMatches(totalMatches)
    , count(static_cast<std::int64_t>(messages.size()))
    , truncated(count < totalMatches)
    , coverage(coverage)
    , messages(std::move(messages)) {}

void MailSearchResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("count", count);
    w.field("coverage", coverage);
    w.field("mailbox", mailbox);
    w.field("messages", messages);
    w.field("query", query);
    w.field("scope", scope);
    w.field("totalMatches", totalMatches);
    w.field("truncated", truncated);
    w.endObject();
}

MailSearchResponse MailSearchResponse::decode(const nlohmann::json& json) {
    JsonReader r(json, "MailSearchResponse");
    MailSearchResponse response(r.string("query"), r.string("scope"), r.optionalString("mailbox"),
                                r.integer("totalMatches"), r.optionalRecord<MailIndexCoverage>("coverage"),
                                r.records<MailSearchHit>("messages"));
    response.count = r.integer("count");
    response.truncated = r.boolean("truncated");
    return response;
}

MailUnreadResponse::MailUnreadResponse(std::optional<std::string> mailbox, std::int64_t totalUnread,
                                       std::vector<MailHeader> messages)
    : mailbox(std::move(mailbox))
    , totalUnread(totalUnread)
    , count(static_cast<std::int64_t>(messages.size()))
    , truncated(count < totalUnread)
    , messages(std::move(messages)) {}

void MailUnreadResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("count", count);
    w.field("mailbox", mailbox);
    w.field("messages", messages);
    w.field("totalUnread", totalUnread);
    w.field("truncated", truncated);
    w.endObject();
}

MailUnreadResponse MailUnreadResponse::decode(const nlohmann::json& json) {
    JsonReader r(json, "MailUnreadResponse");
    MailUnreadResponse response(r.optionalString("mailbox"), r.integer("totalUnread"),
                                r.records<MailHeader>("messages"));
    response.count = r.integer("count");
    response.truncated = r.boolean("truncated");
    return response;
}

MailIndexResponse::MailIndexResponse(std::int64_t indexedMessages, std::int64_t totalMessages,
                                     double buildSeconds)
    : indexedMessages(indexedMessages)
    , totalMessages(totalMessages)
    , buildSeconds(std::round(buildSeconds * 1000.0) / 1000.0) {}

void MailIndexResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("buildSeconds", buildSeconds);
    w.field("indexedMessages", indexedMessages);
    w.field("totalMessages", totalMessages);
    w.endObject();
}

MailIndexResponse MailIndexResponse::decode(const nlohmann::json& json) {
    JsonReader r(json, "MailIndexResponse");
    MailIndexResponse response(r.integer("indexedMessages"), r.integer("totalMessages"), 0);
    response.buildSeconds = r.number("buildSeconds");
    return response;
}

MailFullMessage::MailFullMessage(const MailMessage& message, const BoundedBody& boundedBody)
    : id(message.id)
    , account(message.account)
    , mailbox(message.mailbox)
    , from(message.from)
    , to(message.to)
    , subject(message.subject)
    , date(message.date)
    , read(message.read)
    , body(boundedBody.text)
    , bodyTruncated(boundedBody.truncated)
    , bodyLength(boundedBody.totalLength)
    , deeplink(deeplinkFor(message.id)) {}

std::string MailFullMessage::deeplinkFor(std::string_view messageID) {
    return "message://%3C" + PercentEncoding::encoded(messageID, PercentEncoding::Unreserved::rfc3986, "@") +
           "%3E";
}

void MailFullMessage::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("account", account);
    w.field("body", body);
    w.field("bodyLength", bodyLength);
    w.field("bodyTruncated", bodyTruncated);
    w.field("date", date);
    w.field("deeplink", deeplink);
    w.field("from", from);
    w.field("id", id);
    w.field("mailbox", mailbox);
    w.field("read", read);
    w.field("subject", subject);
    w.field("to", to);
    w.endObject();
}

MailFullMessage MailFullMessage::decode(const nlohmann::json& json) {
    JsonReader r(json, "MailFullMessage");
    MailFullMessage m;
    m.id = r.string("id");
    m.account = r.optionalString("account");
    m.mailbox = r.string("mailbox");
    m.from = r.string("from");
    m.to = r.strings("to");
    m.subject = r.string("subject");
    m.date = r.instant("date");
    m.read = r.boolean("read");
    m.body = r.string("body");
    m.bodyTruncated = r.boolean("bodyTruncated");
    m.bodyLength = r.integer("bodyLength");
    m.deeplink = r.string("deeplink");
    return m;
}

void MailReadResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("message", message);
    w.endObject();
}

MailReadResponse MailReadResponse::decode(const nlohmann::json& json) {
    return {JsonReader(json, "MailReadResponse").record<MailFullMessage>("message")};
}

} // namespace quorvel
