#include "QuorvelCore/Updates/AppcastFeed.h"

#include "QuorvelCore/Network/NetworkPledge.h"
#include "QuorvelCore/Support/HexDigit.h"
#include "QuorvelCore/Support/URLComponents.h"
#include "QuorvelCore/Support/UnicodeText.h"
#include "QuorvelCore/Updates/DottedVersion.h"
#include "QuorvelCore/Updates/SoftwareUpdate.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace quorvel::AppcastFeed {
namespace {

[[noreturn]] void malformed(const std::string& detail) {
    throw AppcastError("The update feed is not in the form Quorvel reads: " + detail + ".");
}

/// Well-formed UTF-8 without overlong forms or surrogates, and no control characters but tab, line feed and
/// carriage return.
bool acceptableText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            if (lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r') {
                return false;
            }
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned scalar = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            scalar = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            scalar = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            scalar = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            scalar = (scalar << 6) | (next & 0x3F);
        }
        if ((length == 3 && (scalar < 0x800 || (scalar >= 0xD800 && scalar <= 0xDFFF))) ||
            (length == 4 && (scalar < 0x10000 || scalar > 0x10FFFF))) {
            return false;
        }
        i += length;
    }
    return true;
}

using Attributes = std::map<std::string, std::string, std::less<>>;

/// A reader of exactly the feed's small subset of XML.
class FeedReader {
public:
    explicit FeedReader(std::string_view text)
        : text_(text) {}

    std::vector<AppcastRelease> read() {
        if (text_.starts_with("\xEF\xBB\xBF")) {
            position_ = 3;
        }
        if (lookingAt("<?xml")) {
            declaration();
        }
        misc();
        if (lookingAt("<!DOCTYPE")) {
            throw AppcastError("The update feed declares a document type, which Quorvel does not accept.");
        }
        std::vector<AppcastRelease> releases;
        bool selfClosed = false;
        const Attributes root = startTag("appcast", selfClosed);
        if (root.size() != 1 || !root.contains("format")) {
            malformed("the appcast element takes exactly one attribute, format");
        }
        if (root.at("format") != "1") {
            malformed("format " + root.at("format") + " is not format 1");
        }
        if (!selfClosed) {
            while (true) {
                misc();
                if (lookingAt("</")) {
                    endTag("appcast");
                    break;
                }
                releases.push_back(release());
            }
        }
        misc();
        if (position_ != text_.size()) {
            malformed("there is more after the appcast element");
        }
        return releases;
    }

private:
    bool lookingAt(std::string_view prefix) const { return text_.substr(position_).starts_with(prefix); }
    bool atEnd() const { return position_ >= text_.size(); }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    void skipSpace() {
        while (!atEnd() && isSpace(text_[position_])) {
            ++position_;
        }
    }

    void expect(std::string_view token) {
        if (!lookingAt(token)) {
            malformed("expected \"" + std::string(token) + "\"");
        }
        position_ += token.size();
    }

    /// White space and comments.
    void misc() {
        while (true) {
            skipSpace();
            if (!lookingAt("<!--")) {
                return;
            }
            const std::size_t end = text_.find("--", position_ + 4);
            if (end == std::string_view::npos || text_.substr(end, 3) != "-->") {
                malformed("a comment is not closed properly");
            }
            position_ = end + 3;
        }
    }

    std::string name() {
        const std::size_t start = position_;
        while (!atEnd()) {
            const char c = text_[position_];
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
            const bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
            if (!letter && !(other && position_ > start)) {
                break;
            }
            ++position_;
        }
        if (position_ == start) {
            malformed("expected a name");
        }
        return std::string(text_.substr(start, position_ - start));
    }

    std::string attributeValue() {
        if (atEnd() || (text_[position_] != '"' && text_[position_] != '\'')) {
            malformed("an attribute value is not quoted");
        }
        const char quote = text_[position_++];
        std::string value;
        while (true) {
            if (atEnd()) {
                malformed("an attribute value is not closed");
            }
            const char c = text_[position_];
            if (c == quote) {
                ++position_;
                return value;
            }
            if (c == '<') {
                malformed("an attribute value holds \"<\"");
            }
            if (c == '&') {
                reference(value);
            } else {
                value.push_back(c);
                ++position_;
            }
        }
    }

    /// One of the five predefined entities or a character reference; there is no DTD to define others.
    void reference(std::string& out) {
        const std::size_t end = text_.find(';', position_);
        if (end == std::string_view::npos || end - position_ > 12) {
            malformed("an entity reference is not closed");
        }
        const std::string_view entity = text_.substr(position_ + 1, end - position_ - 1);
        position_ = end + 1;
        static const std::map<std::string_view, char> named{
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        if (const auto found = named.find(entity); found != named.end()) {
            out.push_back(found->second);
            return;
        }
        if (entity.size() >= 2 && entity.front() == '#') {
            const bool hex = entity[1] == 'x';
            const std::string_view digits = entity.substr(hex ? 2 : 1);
            unsigned scalar = 0;
            bool valid = !digits.empty() && digits.size() <= 6;
            for (char c : digits) {
                const int digit = hex ? hexDigitValue(c) : c >= '0' && c <= '9' ? c - '0' : -1;
                valid = valid && digit >= 0;
                scalar = scalar * (hex ? 16 : 10) + static_cast<unsigned>(std::max(digit, 0));
            }
            const bool allowed = scalar == 0x9 || scalar == 0xA || scalar == 0xD ||
                                 (scalar >= 0x20 && scalar <= 0xD7FF) ||
                                 (scalar >= 0xE000 && scalar <= 0x10FFFF);
            if (valid && allowed && !(scalar >= 0xFFFE && scalar <= 0xFFFF)) {
                unicode::appendUtf8(out, static_cast<char32_t>(scalar));
                return;
            }
        }
        malformed("&" + std::string(entity) + "; is not a reference Quorvel reads");
    }

    /// Attributes up to the tag's end; `selfClosed` tells "/>" from ">".
    Attributes attributes(bool& selfClosed) {
        Attributes out;
        while (true) {
            const bool spaced = !atEnd() && isSpace(text_[position_]);
            skipSpace();
            if (lookingAt("/>")) {
                position_ += 2;
                selfClosed = true;
                return out;
            }
            if (lookingAt(">")) {
                ++position_;
                selfClosed = false;
                return out;
            }
            if (!spaced) {
                malformed("attributes must be separated by white space");
            }
            std::string key = name();
            skipSpace();
            expect("=");
            skipSpace();
            std::string value = attributeValue();
            if (!out.emplace(key, std::move(value)).second) {
                malformed("the attribute " + key + " appears twice");
            }
        }
    }

    Attributes startTag(std::string_view expected, bool& selfClosed) {
        if (!lookingAt("<") || lookingAt("<!") || lookingAt("<?") || lookingAt("</")) {
            malformed("expected the " + std::string(expected) + " element");
        }
        ++position_;
        const std::string element = name();
        if (element != expected) {
            malformed("the element " + element + " is not part of the feed");
        }
        return attributes(selfClosed);
    }

    void endTag(std::string_view expected) {
        expect("</");
        if (name() != expected) {
            malformed("an end tag does not match its element");
        }
        skipSpace();
        expect(">");
    }

    void declaration() {
        position_ += 5;
        const std::size_t end = text_.find("?>", position_);
        if (end == std::string_view::npos) {
            malformed("the XML declaration is not closed");
        }
        std::string body(text_.substr(position_, end - position_));
        body += "/>";
        FeedReader attributesReader(body);
        bool ignored = false;
        const Attributes declared = attributesReader.attributes(ignored);
        if (attributesReader.position_ != body.size() || !declared.contains("version")) {
            malformed("the XML declaration is not well formed");
        }
        for (const auto& [key, value] : declared) {
            if (key == "encoding") {
                std::string lower = value;
                std::transform(lower.begin(), lower.end(), lower.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                if (lower != "utf-8") {
                    malformed("the feed must be UTF-8, not " + value);
                }
            } else if (key != "version" && key != "standalone") {
                malformed("the XML declaration has an unknown attribute " + key);
            }
        }
        position_ = end + 2;
    }

    AppcastRelease release() {
        bool selfClosed = false;
        Attributes attributes = startTag("release", selfClosed);
        if (!selfClosed) {
            skipSpace();
            endTag("release");
        }
        for (const auto& [key, value] : attributes) {
            if (key != "version" && key != "published" && key != "page") {
                malformed("a release has an unknown attribute " + key);
            }
        }
        for (const char* required : {"version", "published", "page"}) {
            if (!attributes.contains(required)) {
                malformed(std::string("a release has no ") + required);
            }
        }
        AppcastRelease out;
        out.version = attributes.at("version");
        if (!DottedVersion::isValid(out.version)) {
            malformed("the version " + out.version + " is not dotted decimals");
        }
        const auto published = iso8601::parse(attributes.at("published"));
        if (!published) {
            malformed("the release date " + attributes.at("published") + " is not an ISO 8601 instant");
        }
        out.published = *published;
        out.page = attributes.at("page");
        const auto page = URLComponents::parseServerAddress(out.page);
        std::string scheme = page ? page->scheme : "";
        std::string host = page ? *page->host : "";
        for (std::string* text : {&scheme, &host}) {
            std::transform(text->begin(), text->end(), text->begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        }
        if (!page || scheme != "https" || host != NetworkPledge::productHost || page->user ||
            page->password) {
            throw AppcastError("The update feed's download page is not an https address on " +
                               std::string(NetworkPledge::productHost) + ".");
        }
        return out;
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

} // namespace

std::vector<AppcastRelease> parse(std::string_view bytes) {
    if (bytes.size() > SoftwareUpdate::maxFeedBytes) {
        throw AppcastError("The update feed is larger than 1 MiB.");
    }
    if (!acceptableText(bytes)) {
        malformed("it is not UTF-8 text");
    }
    return FeedReader(bytes).read();
}

std::optional<AppcastRelease> newerRelease(std::string_view bytes, std::string_view currentVersion) {
    const std::vector<AppcastRelease> releases = parse(bytes);
    const AppcastRelease* newest = nullptr;
    for (const AppcastRelease& release : releases) {
        if (!newest || *DottedVersion::compare(release.version, newest->version) > 0) {
            newest = &release;
        }
    }
    if (!newest) {
        return std::nullopt;
    }
    const auto order = DottedVersion::compare(newest->version, currentVersion);
    if (order && *order > 0) {
        return *newest;
    }
    return std::nullopt;
}

} // namespace quorvel::AppcastFeed
