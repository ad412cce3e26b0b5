#include "QuorvelDesktop/Platform/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace quorvel {

void QtClipboard::copy(const std::string& text, Content content) {
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(text));
    if (content == Content::secret) {
        data->setData(QString::fromLatin1(secretHintType), QByteArray(secretHintValue));
    }
    QGuiApplication::clipboard()->setMimeData(data);
}

std::optional<std::string> QtClipboard::text() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasText()) {
        return std::nullopt;
    }
    return data->text().toStdString();
}

} // namespace quorvel
