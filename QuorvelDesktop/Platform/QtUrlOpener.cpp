#include "QuorvelDesktop/Platform/QtUrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace quorvel {

bool QtUrlOpener::openWeb(const std::string& url) {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    return address.isValid() && QDesktopServices::openUrl(address);
}

} // namespace quorvel
