// qmllint over the module's QML files, against the built module.
#include "Support/TemporaryFolder.h"

#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

/// qmllint from Qt's own programs, else the first one on the path; empty when there is none.
QString qmllintProgram() {
    // The linter that belongs to the Qt this test runs with comes first, since one found on the
    // path may come from another Qt installation.
    const QString beside = QLibraryInfo::path(QLibraryInfo::BinariesPath) + "/qmllint";
    if (QFileInfo(beside).isExecutable()) {
        return beside;
    }
    // findExecutable gives an empty string when nothing matches, so an empty result here means
    // that neither name was found; the test asserts on that before it lints anything.
    QString found = QStandardPaths::findExecutable("qmllint6");
    return found.isEmpty() ? QStandardPaths::findExecutable("qmllint") : found;
}

/// What qmllint says of a view that binds a Text to `binding` over the typed models, against the built
/// module.
std::string lintBinding(const testing::TemporaryFolder& folder, const std::string& binding) {
    // The typed required properties let qmllint resolve each member after `probe.`; with
    // "panelModel.appsTitel" the last line reads `Text { text: probe.panelModel.appsTitel }`. Each
    // call uses the same file name, so one probe is linted to its end before the next is written.
    const QString file = QString::fromStdString(
        folder.write("TextsProbe.qml", "import QtQuick\nimport Quorvel.Desktop\n\nItem {\n    id: probe\n"
                                       "    required property StatusPanelModel panelModel\n"
                                       "    required property AssistantsPaneState assistants\n"
                                       "    required property ConnectionsPaneModel connections\n"
                                       "    Text { text: probe." +
                                           binding + " }\n}\n"));
    QProcess lint;
    // Both output streams are read as one, so the checks don't depend on which of them carries the
    // warnings.
    lint.setProcessChannelMode(QProcess::MergedChannels);
    // `--bare` drops the default import folders, so both must be named: the build's for
    // Quorvel.Desktop and Qt's own for QtQuick.
    lint.start(qmllintProgram(), {"--bare", "-I", QStringLiteral(QUORVEL_TEST_BINARY_DIR "/QuorvelDesktop"),
                                  "-I", QLibraryInfo::path(QLibraryInfo::QmlImportsPath), file});
    // This is also false when the program can't start. The exit code isn't looked at; the verdict
    // comes from the text alone.
    EXPECT_TRUE(lint.waitForFinished(60000));
    return lint.readAll().toStdString();
}

TEST(QmlLint, AMisspeltTextOrStateNameOfATypedModelIsAWarning) {
    ASSERT_FALSE(qmllintProgram().isEmpty()) << "qmllint is part of the build's tools";
    testing::TemporaryFolder folder;
    struct Binding {
        const char* binding;
        bool warns;
    };
    // Each right name stands beside a wrong one on the same object, which shows that the warning
    // comes from the name and not from the probe. The lists offer `count`; `length`, as on a
    // JavaScript array, must warn.
    const Binding bindings[] = {
        {"panelModel.appsTitle", false},           {"panelModel.appsTitel", true},
        {"assistants.searchPrompt", false},        {"assistants.serchPrompt", true},
        {"connections.tokenText", false},          {"connections.tokenTxt", true},
        {"connections.addSheetTitle", false},      {"connections.addSheetTitel", true},
        {"connections.addableFound.count", false}, {"connections.addableFound.length", true},
        {"panelModel.appRows.count", false},       {"panelModel.appRows.length", true},
    };
    for (const Binding& case_ : bindings) {
        const std::string said = lintBinding(folder, case_.binding);
        // qmllint quotes just the member it can't find, so the part after the last dot is kept:
        // "connections.addableFound.length" gives "length".
        const std::string name = std::string(case_.binding).substr(std::string(case_.binding).rfind('.') + 1);
        if (case_.warns) {
            EXPECT_NE(said.find("\"" + name + "\" not found"), std::string::npos) << case_.binding << "\n"
                                                                                  << said;
        } else {
            // A right name allows no warning of any kind, so an import or type that the probe
            // can't resolve shows up here too.
            EXPECT_EQ(said.find("Warning"), std::string::npos) << case_.binding << "\n" << said;
        }
    }
}

} // namespace
} // namespace quorvel
