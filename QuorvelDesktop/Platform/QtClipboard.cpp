#include "QuorvelDesktop/Platform/QtClipboard.h"

#include "QuorvelDesktop/Platform/GuiThread.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace quorvel {

void QtClipboard::copy(const std::string& text, Content content) {
    GuiThread::post([text = QString::fromStdString(text), content] {
        auto* data = new QMimeData;
        data->setText(text);
        if (content == Content::secret) {
            data->setData(QString::fromLatin1(secretHintType), QByteArray(secretHintValue));
        }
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

} // namespace quorvel
