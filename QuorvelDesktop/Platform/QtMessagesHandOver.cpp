// The Messages hand-over in Qt: the explanation, then the file dialog.
#include "QuorvelDesktop/Platform/QtMessagesHandOver.h"

#include "QuorvelApp/Permissions/MessagesDatabasePermissionRequester.h"
#include "QuorvelDesktop/Platform/GuiThread.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>

namespace quorvel {

namespace {

/// Folders, and files named exactly "chat.db".
class DatabaseOnly final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    // Folders pass so that the user can walk to the database. The name has to match exactly,
    // including case: "Chat.db" is left out.
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const QModelIndex index = sourceModel()->index(row, 0, parent);
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        // With another kind of source model the rows cannot be judged, so they are all let through
        // and the list is not left empty.
        if (files == nullptr) {
            return true;
        }
        return files->isDir(index) ||
               files->fileName(index) == QLatin1String(MessagesDatabasePermissionRequester::databaseName);
    }
};

/// Points Qt's own settings at a throw-away folder while it lives, so that the file dialog's history and
/// layout go nowhere.
class NoSavedState {
public:
    NoSavedState() {
        // Without a usable temporary folder the settings path stays as it was.
        if (folder_.isValid()) {
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder_.path());
        }
    }
    ~NoSavedState() = default;

private:
    QTemporaryDir folder_;
};

} // namespace

bool QtMessagesHandOver::confirm(const MessagesHandOverAlert& alert) {
    // Stays false unless the confirm button is pressed. As the work returns nothing, call does not
    // throw when the event loop drops it unrun, so that case also reads as a refusal.
    bool confirmed = false;
    GuiThread::call([&alert, &confirmed] {
        QMessageBox box;
        box.setIcon(QMessageBox::Information);
        box.setWindowTitle(QString::fromStdString(alert.message));
        box.setTextFormat(Qt::PlainText);
        box.setText(QString::fromStdString(alert.message));
        box.setInformativeText(QString::fromStdString(alert.informativeText));
        // Has to come after setInformativeText, which makes the label for that text; the loop then
        // covers it too.
        for (QLabel* label : box.findChildren<QLabel*>()) {
            label->setTextFormat(Qt::PlainText);
        }
        QPushButton* yes =
            box.addButton(QString::fromStdString(alert.confirmButton), QMessageBox::AcceptRole);
        QPushButton* no = box.addButton(QString::fromStdString(alert.cancelButton), QMessageBox::RejectRole);
        box.setDefaultButton(yes);
        box.setEscapeButton(no);
        box.exec();
        confirmed = box.clickedButton() == yes;
    });
    return confirmed;
}

std::optional<std::filesystem::path> QtMessagesHandOver::chooseFile(const MessagesHandOverDialog& request) {
    std::optional<std::filesystem::path> chosen;
    GuiThread::call([&request, &chosen] {
        // Made before the dialog, so that settings the dialog opens land in the temporary folder,
        // and destroyed after it, so that the folder outlasts the dialog.
        const NoSavedState noSavedState;
        const QFileInfo start(QString::fromStdString(request.start.string()));
        QFileDialog dialog(nullptr, QString::fromStdString(request.title));
        // The proxy model and the added message row below need Qt's own dialog and its widgets.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setOption(QFileDialog::DontUseCustomDirectoryIcons, true);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // Hidden entries are listed so that a database below a dot folder can be reached.
        dialog.setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::AllDirs);
        // The dialog is the filter's parent and deletes it.
        dialog.setProxyModel(new DatabaseOnly(&dialog));
        dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
        // A start of "/a/chat.db" that exists as a file opens "/a" with "chat.db" selected;
        // otherwise the start is taken as the folder itself.
        if (start.isFile()) {
            dialog.setDirectory(start.absolutePath());
            dialog.selectFile(start.fileName());
        } else {
            dialog.setDirectory(start.absoluteFilePath());
        }
        // If the dialog's layout is not a grid, the message is left out and choosing still works.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            auto* message = new QLabel(QString::fromStdString(request.message), &dialog);
            message->setObjectName(QStringLiteral("handOverMessage"));
            message->setTextFormat(Qt::PlainText);
            message->setWordWrap(true);
            // rowCount() is one past the last row, so the message gets a new row at the bottom,
            // across all columns.
            grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
        }
        dialog.setHistory({});
        // Cancelling leaves `chosen` empty.
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            chosen = std::filesystem::path(QDir::cleanPath(dialog.selectedFiles().front()).toStdString());
        }
    });
    return chosen;
}

} // namespace quorvel
