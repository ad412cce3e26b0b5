// The status panel's own window on the offscreen platform: what kind of window it is, where it opens, and
// every way it closes.

#include "DesktopFakes.h"
#include "DesktopTestSupport.h"

#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelDesktop/Platform/QuickPanelHost.h"
#include "QuorvelDesktop/StatusPanel/StatusPanelController.h"
#include "QuorvelDesktop/StatusPanel/StatusPanelModel.h"
#include "QuorvelDesktop/Views/DesktopEngine.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

/// The real panel window behind the real controller, over a model on fakes.
class QuickPanelHostTest : public ::testing::Test {
protected:
    QuickPanelHostTest() {
        desktoptests::application();
        host = std::make_shared<QuickPanelHost>(desktoptests::engine().engine(), *model);
        controller = std::make_unique<StatusPanelController>(model, host);
        screen = QGuiApplication::primaryScreen()->availableGeometry();
    }
    ~QuickPanelHostTest() override {
        host->close();
        controller.reset();
    }

    QQuickWindow& window() { return *host->window(); }
    void open(std::optional<platform::ScreenRect> anchor) {
        controller->toggle(anchor);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
        (void)QTest::qWaitForWindowActive(&window());
    }

    std::shared_ptr<platform::InMemoryUserDefaults> defaults =
        std::make_shared<platform::InMemoryUserDefaults>();
    std::shared_ptr<StatusPanelModel> model = std::make_shared<StatusPanelModel>(
        defaults, std::make_shared<desktoptests::FakeAnswerCounter>(),
        std::make_shared<desktoptests::FakeAssistantsSource>(), [] { return std::vector<Session>{}; },
        [this]() -> std::shared_ptr<AppsSwitching> {
            return std::make_shared<desktoptests::FakeAppsSwitching>(defaults);
        });
    std::shared_ptr<QuickPanelHost> host;
    std::unique_ptr<StatusPanelController> controller;
    QRect screen;
};

TEST_F(QuickPanelHostTest, AFramelessPopup352WideUnderTheItemElseAtTheScreensTopRight) {
    EXPECT_EQ(window().title(), "Quorvel panel");
    EXPECT_TRUE(window().flags().testFlag(Qt::Popup));
    EXPECT_TRUE(window().flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(host->isShown()) << "nothing shows before the first click";

    // An item near the top-left: the panel opens under it, centred on it.
    const platform::ScreenRect item{screen.x() + 300, screen.y(), 24, 24};
    open(item);
    EXPECT_EQ(window().width(), 352);
    EXPECT_GT(window().height(), 100) << "as tall as the home screen";
    EXPECT_EQ(window().x(), item.x + item.width / 2 - 176);
    EXPECT_GT(window().y(), item.bottom() - 1);
    EXPECT_LT(window().y(), item.bottom() + 12);
    controller->toggle(item);
    EXPECT_FALSE(host->isShown());

    // No item geometry: the screen's top-right corner.
    open(std::nullopt);
    EXPECT_GT(window().x() + window().width(), screen.x() + screen.width() - 16);
    EXPECT_LE(window().x() + window().width(), screen.x() + screen.width());
    EXPECT_LT(window().y(), screen.y() + 16);
}

TEST_F(QuickPanelHostTest, ItOpensAtTheHeightItKeepsOnceDrawn) {
    // The window is shown at the height it has then: a panel laid out only by its first frame would open
    // short and grow under the pointer, and a click aimed at its footer would miss it.
    int frames = 0;
    QObject::connect(&window(), &QQuickWindow::frameSwapped, &window(), [&frames] { ++frames; });
    controller->toggle(std::nullopt);
    const int shownAt = window().height();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= 2; }));
    EXPECT_EQ(window().height(), shownAt);
}

TEST_F(QuickPanelHostTest, EscapeAPressOutsideOrAnotherWindowsFocusClosesItAndTheModelStartsAgainAtHome) {
    struct Way {
        std::string name;
        std::function<void(QQuickWindow&)> close;
    };
    const std::vector<Way> ways = {
        {"Escape", [](QQuickWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"PressOutside",
         [](QQuickWindow& w) { QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier, QPoint(-40, 20)); }},
        {"PressInsideKeepsItOpenThenEscape",
         [](QQuickWindow& w) {
             QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier, QPoint(w.width() / 2, 3));
             EXPECT_TRUE(w.isVisible());
             QTest::keyClick(&w, Qt::Key_Escape);
         }},
        {"AnotherWindowTakesTheKeyboard",
         [](QQuickWindow&) {
             QWindow other;
             other.resize(100, 100);
             other.show();
             other.requestActivate();
             (void)QTest::qWaitForWindowActive(&other);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        open(std::nullopt);
        model->showScreen(QStringLiteral("apps"));
        way.close(window());
        EXPECT_FALSE(host->isShown());
        EXPECT_EQ(model->route(), StatusPanel::Route::home) << "the close reached the model";
    }
}

} // namespace
} // namespace quorvel
