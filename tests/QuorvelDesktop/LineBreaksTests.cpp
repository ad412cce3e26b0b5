#include "DesktopTestSupport.h"

#include "QuorvelApp/Http/HTTPDoorError.h"
#include "QuorvelDesktop/Views/LineBreaks.h"

#include <QFont>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvel {
namespace {

const QString lineBreaksAddress = QStringLiteral("http://127.0.0.1:45122/mcp");
const QString lineBreaksCommand = QStringLiteral("ss -ltnp 'sport = :45122'");

/// The lines `shown` takes `width` wide, as the plain text of each.
QStringList lineBreaksLaidOut(const QString& shown, qreal width) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QTextLayout layout(shown, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
    }
    layout.endLayout();
    QStringList lines;
    for (int at = 0; at < layout.lineCount(); ++at) {
        lines << LineBreaks::plain(shown.mid(layout.lineAt(at).textStart(), layout.lineAt(at).textLength()));
    }
    return lines;
}

TEST(LineBreaks, MarksComeOffAndPathsBreakAfterTheirSeparatorsOnly) {
    const QString path = QStringLiteral("/work/build/demo-config/window/Quorvel/mcp.sock");
    EXPECT_EQ(LineBreaks::path(path),
              QStringLiteral("/\u200Bwork/\u200Bbuild/\u200Bdemo-\u2060config/\u200Bwindow/\u200BQuorvel/"
                             "\u200Bmcp.sock"));
    const QString sentence = QString::fromUtf8(HTTPDoorError::portUnavailable(45122).what());
    for (const QString& text : {path, sentence, lineBreaksAddress + QStringLiteral(".")}) {
        EXPECT_EQ(LineBreaks::plain(LineBreaks::path(text)), text);
        EXPECT_EQ(LineBreaks::plain(LineBreaks::whole(text)), text);
    }
    // However narrow, a line of a path ends after a separator, never inside "demo-config" or "window".
    desktoptests::application();
    for (int width = 40; width <= 300; width += 10) {
        const QStringList lines = lineBreaksLaidOut(LineBreaks::path(path), width);
        for (qsizetype at = 0; at + 1 < lines.size(); ++at) {
            EXPECT_TRUE(lines[at].endsWith('/')) << width << ": " << lines.join('|').toStdString();
        }
    }
}

// The refusal for a port another program holds keeps its address and the command it quotes each on one line,
// at every width a sheet or a page gives it, as sentence and as path; the full stop after the address is
// the sentence's.
TEST(LineBreaks, AnAddressAndACommandStayOnOneLine) {
    desktoptests::application();
    const QString sentence = QString::fromUtf8(HTTPDoorError::portUnavailable(45122).what());
    ASSERT_TRUE(sentence.contains(lineBreaksAddress + QStringLiteral(".")));
    ASSERT_TRUE(sentence.contains(lineBreaksCommand));
    for (const QString& shown : {LineBreaks::whole(sentence), LineBreaks::path(sentence)}) {
        for (int width = 200; width <= 600; width += 7) {
            const QStringList lines = lineBreaksLaidOut(shown, width);
            for (const QString& piece : {lineBreaksAddress, lineBreaksCommand}) {
                const bool whole = std::any_of(lines.begin(), lines.end(),
                                               [&](const QString& line) { return line.contains(piece); });
                EXPECT_TRUE(whole) << width << " cuts " << piece.toStdString() << " in "
                                   << lines.join('|').toStdString();
            }
        }
    }
    EXPECT_TRUE(
        LineBreaks::whole(lineBreaksAddress + QStringLiteral(". Then")).endsWith(QStringLiteral("p. Then")));
}

} // namespace
} // namespace quorvel
