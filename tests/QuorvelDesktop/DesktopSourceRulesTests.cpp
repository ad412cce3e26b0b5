// Rules the windowed application's sources keep: views draw only what the software renderer draws, in the
// Basic style, without context properties; the models and the shell need nothing of Qt beyond Core.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

const fs::path desktop = fs::path(QUORVEL_TEST_SOURCE_DIR) / "QuorvelDesktop";

std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<fs::path> files(const fs::path& folder, const std::set<std::string>& extensions) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && extensions.contains(entry.path().extension().string())) {
            found.push_back(entry.path());
        }
    }
    return found;
}

/// Every match of the first group of `pattern` in `text`.
std::vector<std::string> matches(const std::string& text, const std::regex& pattern) {
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator();
         ++it) {
        found.push_back((*it)[1].str());
    }
    return found;
}

TEST(DesktopSources, ViewsImportOnlyTheBasicStyleAndUseNoEffectTheSoftwareRendererCannotDraw) {
    // QtQuick.Templates is the style-less base of the Basic style, for a property that takes any control.
    const std::set<std::string> allowed = {"QtQuick",         "QtQuick.Controls.Basic", "QtQuick.Templates",
                                           "QtQuick.Layouts", "QtQuick.Window",         "Quorvel.Desktop"};
    const std::regex import(R"((?:^|\n)\s*import\s+([A-Za-z0-9_.]+))");
    const std::vector<fs::path> views = files(desktop / "qml", {".qml"});
    ASSERT_FALSE(views.empty());
    for (const fs::path& view : views) {
        const std::string text = read(view);
        for (const std::string& module : matches(text, import)) {
            EXPECT_TRUE(allowed.contains(module)) << view.filename() << " imports " << module;
        }
        for (const char* effect : {"ShaderEffect", "Particle", "Qt5Compat", "MultiEffect", "layer.effect"}) {
            EXPECT_EQ(text.find(effect), std::string::npos) << view.filename() << " uses " << effect;
        }
    }
    for (const fs::path& source : files(desktop, {".cpp", ".h"})) {
        EXPECT_EQ(read(source).find("setContextProperty"), std::string::npos) << source.filename();
    }
}

TEST(DesktopSources, ViewsCompareTheModelsEnumerationsNotTheirNames) {
    // A state, kind, phase, badge, mode, way, screen, tone or action is the model's to decide; a view that
    // spells one out as a text breaks silently when the model renames it, where an enumeration fails
    // qmllint. Names ending so (`endpointAuth`, `pillTone()`) are held to it too.
    const std::regex spelled(
        R"re(\b(\w*(?:[Ss]tate|[Kk]ind|[Pp]hase|phaseName|[Bb]adge|[Gg]rant|[Mm]ark|[Aa]uth|[Ww]ay|[Rr]oute|[Tt]one|[Aa]ction)(?:\(\))?\s*[!=]==?\s*"[^"]*"))re");
    for (const fs::path& view : files(desktop / "qml", {".qml"})) {
        for (const std::string& comparison : matches(read(view), spelled)) {
            ADD_FAILURE() << view.filename() << ": " << comparison;
        }
    }
}

TEST(DesktopSources, TheModelsAndTheShellIncludeNothingOfQtBeyondCore) {
    const std::set<std::string> core = {
        "QObject",  "QPointer",     "QString",     "QStringList",
        "QVariant", "QVariantList", "QVariantMap", "QtQml/qqmlregistration.h"};
    const std::regex include(R"((?:^|\n)\s*#\s*include\s*<(Q[^>]*)>)");
    std::vector<fs::path> models = files(desktop / "StatusPanel", {".cpp", ".h"});
    for (const char* name : {"DesktopShell", "ReportQueue"}) {
        for (const char* extension : {".h", ".cpp"}) {
            models.push_back(desktop / "Shell" / (std::string(name) + extension));
        }
    }
    for (const fs::path& model : models) {
        ASSERT_TRUE(fs::exists(model)) << model;
        for (const std::string& header : matches(read(model), include)) {
            EXPECT_TRUE(core.contains(header)) << model.filename() << " includes <" << header << ">";
        }
    }
}

} // namespace
} // namespace quorvel
