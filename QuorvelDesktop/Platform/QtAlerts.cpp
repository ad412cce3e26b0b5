#include "QuorvelDesktop/Platform/QtAlerts.h"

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

} // namespace

std::size_t QtAlerts::critical(const Alert& alert) {
    QMessageBox box;
    box.setIcon(QMessageBox::Critical);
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
    return 0;
}

} // namespace quorvel
