// Alerts as message boxes whose texts are plain text.
#include "QuorvelDesktop/Platform/QtAlerts.h"

#include "QuorvelDesktop/Platform/GuiThread.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace quorvel {

namespace {

/// The text with an invisible break opportunity after every slash and inside every run of more than 32
/// characters without one, so that a long path wraps inside the alert instead of running past its edge.
QString breakable(const QString& text) {
    constexpr QChar zeroWidthSpace(0x200B);
    QString out;
    int run = 0;
    for (const QChar c : text) {
        out += c;
        run = c.isSpace() ? 0 : run + 1;
        if (c == QLatin1Char('/') || run >= 32) {
            out += zeroWidthSpace;
            run = 0;
        }
    }
    return out;
}

/// The index of the button pressed; `otherwise` when the alert closed without one. GUI thread only.
std::size_t showHere(const platform::Alerts::Alert& alert, QMessageBox::Icon icon, std::size_t otherwise) {
    QMessageBox box;
    box.setIcon(icon);
    box.setWindowTitle(QString::fromStdString(alert.message));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(alert.message));
    box.setInformativeText(breakable(QString::fromStdString(alert.informativeText)));
    for (QLabel* label : box.findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    std::vector<QPushButton*> buttons;
    for (const std::string& title : alert.buttons) {
        buttons.push_back(box.addButton(QString::fromStdString(title), QMessageBox::AcceptRole));
    }
    if (!buttons.empty()) {
        box.setDefaultButton(buttons.front());
        box.setEscapeButton(buttons.back());
    }
    box.exec();
    for (std::size_t index = 0; index < buttons.size(); ++index) {
        if (box.clickedButton() == buttons[index]) {
            return index;
        }
    }
    return otherwise;
}

std::size_t show(const platform::Alerts::Alert& alert, QMessageBox::Icon icon, std::size_t otherwise) {
    return GuiThread::call([&alert, icon, otherwise] { return showHere(alert, icon, otherwise); });
}

} // namespace

std::size_t QtAlerts::critical(const Alert& alert) {
    return show(alert, QMessageBox::Critical, 0);
}

std::size_t QtAlerts::inform(const Alert& alert) {
    return show(alert, QMessageBox::Information, alert.buttons.empty() ? 0 : alert.buttons.size() - 1);
}

} // namespace quorvel
