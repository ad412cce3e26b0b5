/*
 * Copying from a worker does not wait while reading does, and both go through the same event
 * queue, so a worker that copies and then reads finds its copy already made.
 */
#include "QuorvelDesktop/Platform/QtClipboard.h"

#include "QuorvelDesktop/Platform/GuiThread.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace quorvel {

void QtClipboard::copy(const std::string& text, Content content) {
    // The text is converted before posting, so the work owns it and the caller's string may go.
    GuiThread::post([text = QString::fromStdString(text), content] {
        auto* data = new QMimeData;
        data->setText(text);
        if (content == Content::secret) {
            data->setData(QString::fromLatin1(secretHintType), QByteArray(secretHintValue));
        }
        // The clipboard takes ownership of `data`, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(data);
    });
}

std::optional<std::string> QtClipboard::text() const {
    return GuiThread::call([]() -> std::optional<std::string> {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        if (data == nullptr || !data->hasText()) {
            return std::nullopt;
        }
        return data->text().toStdString();
    });
}

void QtClipboard::keepSelectionsFreeOfBreakMarks() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr || !clipboard->supportsSelection()) {
        return;
    }
    QObject::connect(clipboard, &QClipboard::selectionChanged, clipboard, [clipboard] {
        // A selection made in another application is left alone.
        if (!clipboard->ownsSelection()) {
            return;
        }
        const QString selected = clipboard->text(QClipboard::Selection);
        QString plain = selected;
        // "/a/" + U+200B + "b" becomes "/a/b".
        plain.remove(QChar(0x200B)).remove(QChar(0x2060));
        if (plain != selected) {
            // Changes the selection again, now without marks: the next look leaves it.
            clipboard->setText(plain, QClipboard::Selection);
        }
    });
}

} // namespace quorvel
