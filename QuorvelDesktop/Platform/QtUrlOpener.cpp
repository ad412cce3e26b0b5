#include "QuorvelDesktop/Platform/QtUrlOpener.h"

#include "QuorvelDesktop/Platform/GuiThread.h"

#include <QDesktopServices>
#include <QUrl>

namespace quorvel {

bool QtUrlOpener::openWeb(const std::string& url) {
    return GuiThread::call([address = QUrl(QString::fromStdString(url), QUrl::StrictMode)] {
        return address.isValid() && QDesktopServices::openUrl(address);
    });
}

} // namespace quorvel
