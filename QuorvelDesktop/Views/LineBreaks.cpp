#include "QuorvelDesktop/Views/LineBreaks.h"

#include <QRegularExpression>

namespace quorvel {

namespace {

constexpr char16_t breakHere = u'\u200B';
constexpr char16_t joiner = u'\u2060';
constexpr char16_t unbreakableSpace = u'\u00A0';

/// One span to keep on one line: no break inside it, its spaces unbreakable.
QString unbroken(const QString& span) {
    QString out;
    out.reserve(span.size() * 2);
    for (qsizetype at = 0; at < span.size(); ++at) {
        const QChar c = span[at];
        if (c == breakHere || c == joiner) {
            continue;
        }
        if (!out.isEmpty() && !out.back().isHighSurrogate()) {
            out += joiner;
        }
        out += c == u' ' ? QChar(unbreakableSpace) : c;
    }
    return out;
}

/// `text` outside the spans to keep whole, with a break allowed after each "/" and none after a "-".
QString pathMarked(const QString& text) {
    QString marked;
    marked.reserve(text.size() + text.size() / 4);
    for (const QChar c : text) {
        marked += c;
        if (c == u'/') {
            marked += breakHere;
        } else if (c == u'-') {
            marked += joiner;
        }
    }
    return marked;
}

/// `text` with its addresses and commands kept on one line, and the rest marked as paths when `paths`.
QString marked(const QString& text, bool paths) {
    // An address runs to the first space; the sentence's own punctuation after it is not part of it. A
    // command: a name, an option and a quoted argument.
    static const QRegularExpression spans(
        QStringLiteral("https?://[^\\s]*[^\\s.,;:)]|[a-z][a-z0-9_-]* +-[A-Za-z-]+ +'[^']*'"));
    QString out;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator found = spans.globalMatch(text); found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        const QString before = text.mid(from, match.capturedStart() - from);
        out += paths ? pathMarked(before) : before;
        out += unbroken(match.captured());
        from = match.capturedEnd();
    }
    out += paths ? pathMarked(text.mid(from)) : text.mid(from);
    return out;
}

} // namespace

QString LineBreaks::path(const QString& text) {
    return marked(text, true);
}

QString LineBreaks::whole(const QString& text) {
    return marked(text, false);
}

QString LineBreaks::plain(const QString& text) {
    QString out = text;
    out.remove(breakHere).remove(joiner).replace(unbreakableSpace, u' ');
    return out;
}

} // namespace quorvel
