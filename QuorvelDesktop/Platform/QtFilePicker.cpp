/*
 * Asks for one existing file and gives its path, or nullopt when the dialog is cancelled or
 * nothing is selected.
 */
#include "QuorvelDesktop/Platform/QtFilePicker.h"

#include "QuorvelDesktop/Platform/GuiThread.h"

#include <QDir>
#include <QFileDialog>
#include <QStringList>

namespace quorvel {

std::optional<std::string> QtFilePicker::chooseFile(const Request& request) {
    // Capturing by reference is enough, since call returns only after the dialog is done.
    return GuiThread::call([&request] { return chooseHere(request); });
}

std::optional<std::string> QtFilePicker::chooseHere(const Request& request) {
    // An empty folder starts the dialog in the home folder.
    QFileDialog dialog(nullptr, QString::fromStdString(request.title),
                       request.folder.empty() ? QDir::homePath() : QString::fromStdString(request.folder));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Without filters the dialog keeps its default.
    if (!request.nameFilters.empty()) {
        QStringList filters;
        for (const std::string& filter : request.nameFilters) {
            filters << QString::fromStdString(filter);
        }
        dialog.setNameFilters(filters);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    // Tidies the path: "/a//b/../c" becomes "/a/c".
    return QDir::cleanPath(dialog.selectedFiles().front()).toStdString();
}

} // namespace quorvel
