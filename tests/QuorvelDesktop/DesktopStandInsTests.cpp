// The Qt stand-ins for the desktop's interfaces, on the offscreen platform.

#include "DesktopTestSupport.h"

#include "QuorvelCore/Desktop/DarkPalette.h"
#include "QuorvelCore/Desktop/ProductMark.h"
#include "QuorvelDesktop/Platform/QtAlerts.h"
#include "QuorvelDesktop/Platform/QtClipboard.h"
#include "QuorvelDesktop/Platform/QtFilePicker.h"
#include "QuorvelDesktop/Platform/QuickWindow.h"
#include "QuorvelDesktop/Platform/TrayStatusItem.h"
#include "QuorvelDesktop/Platform/WindowStatusItem.h"
#include "QuorvelDesktop/Views/DesktopEngine.h"
#include "QuorvelDesktop/Views/DesktopImages.h"
#include "QuorvelDesktop/Views/KeptClear.h"
#include "QuorvelDesktop/Views/QuorvelPalette.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel {
namespace {

// The plain copy is made over the secret one, so the second half also shows that the hint goes
// away together with the text it belonged to.
TEST(QtClipboard, ASecretCarriesTheHintThatKeepsItOutOfClipboardHistoriesAndPlainTextDoesNot) {
    // Qt's clipboard, widgets and palette need an application object, so the tests that touch them
    // call this before anything else.
    desktoptests::application();
    QtClipboard clipboard;
    clipboard.copy("quorvel_secret", platform::Clipboard::Content::secret);
    // The mime data belongs to the clipboard and is replaced by the next copy; the check after the
    // second copy therefore fetches it anew instead of keeping this pointer.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), "quorvel_secret");
    EXPECT_EQ(data->data("x-kde-passwordManagerHint"), "secret");
    EXPECT_EQ(clipboard.text(), "quorvel_secret");

    clipboard.copy("{\"mcpServers\": {}}", platform::Clipboard::Content::plain);
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat("x-kde-passwordManagerHint"));
    EXPECT_EQ(clipboard.text(), "{\"mcpServers\": {}}");
}

/// Presses Return in every message box as it is shown, noting the thread it was shown on.
class ReturnOnShownAlert final : public QObject {
public:
    // One entry for each time a message box is shown. The tests read it after the asking thread
    // has been joined, so it needs no lock.
    std::vector<QThread*> shownOn;

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Events handed over from other threads are left alone: they are read only by their receiver.
        if (watched->isWidgetType() && event->type() == QEvent::Show) {
            // Showing a box also sends show events to its labels and buttons; the cast leaves
            // those out, so that one alert makes one entry.
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                shownOn.push_back(QThread::currentThread());
                // The key waits for the next turn of the event loop, because at the show event the
                // box is not yet fully up. With the box as the timer's context, nothing is pressed
                // if it is gone by then.
                QTimer::singleShot(0, box, [box] { QTest::keyClick(box, Qt::Key_Return); });
            }
        }
        // The event goes on to its receiver; filtering it out would keep the box from handling its
        // own showing.
        return false;
    }
};

TEST(QtStandIns, CalledFromAnotherThreadTheyTouchQtOnTheGuiThreadOnly) {
    QGuiApplication& app = desktoptests::application();
    QThread* const gui = app.thread();

    // The clipboard: a copy from a worker (as an assistant's setup falls back to it) is made on the GUI
    // thread, and what it holds is read there too.
    QtClipboard clipboard;
    // Holds the thread of every change signal. Comparing it with a list of one entry checks both
    // that the change came on the GUI thread and that there was one change, not two.
    std::vector<QThread*> changedOn;
    // A connection to a lambda without a context object calls it directly in the thread that emits
    // the signal, so the current thread noted here is the one the clipboard was changed on.
    const QMetaObject::Connection watch =
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged,
                         [&changedOn] { changedOn.push_back(QThread::currentThread()); });
    // Empty until the reader thread fills it, so that a read that never happened cannot be taken
    // for an empty clipboard.
    std::optional<std::string> readBack;
    std::thread worker(
        [&] { clipboard.copy("copied off the GUI thread", platform::Clipboard::Content::secret); });
    // The GUI thread stands still in this join, so a copy from another thread must hand its work
    // over and return. If it waited for the GUI thread, the two would wait for each other for
    // ever.
    worker.join();
    // The copy handed over is carried out only once events are processed, which is why the change
    // is awaited after the join and not expected straight away.
    ASSERT_TRUE(desktoptests::processEventsUntil([&] { return !changedOn.empty(); }));
    // The worker's result is read only once it says it is done.
    std::atomic<bool> read{false};
    // Reading must bring a value back, so it may have to wait for the GUI thread. That thread
    // therefore keeps processing events until the flag is set and joins only then, the reverse of
    // the order used for the copy.
    std::thread reader([&] {
        readBack = clipboard.text();
        // Set after the result is stored: whoever sees the flag as true also sees the finished
        // text.
        read = true;
    });
    ASSERT_TRUE(desktoptests::processEventsUntil([&] { return read.load(); }));
    reader.join();
    // The lambda writes to a local vector by reference. Left connected, a copy in a later test
    // would write to it after this test has ended.
    QObject::disconnect(watch);
    EXPECT_EQ(changedOn, std::vector<QThread*>{gui});
    EXPECT_EQ(readBack, "copied off the GUI thread");
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data("x-kde-passwordManagerHint"), "secret");

    // An alert asked for elsewhere is shown on the GUI thread (where Return presses its first button) and its
    // answer handed back.
    ReturnOnShownAlert presser;
    // Installed on the application, the filter sees the events of the GUI thread's objects, so it
    // finds the message box without knowing who creates it. It has to be in place before the alert
    // is asked for.
    app.installEventFilter(&presser);
    QtAlerts alerts;
    std::optional<std::size_t> answer;
    std::atomic<bool> answered{false};
    // The call returns only with the answer, and the answer comes from a box that the GUI thread
    // shows, so this thread must not be joined before the flag is set.
    std::thread alerting([&] {
        answer = alerts.inform({"Checked", "Off the GUI thread.", {"OK", "Later"}});
        answered = true;
    });
    ASSERT_TRUE(desktoptests::processEventsUntil([&] { return answered.load(); }));
    alerting.join();
    // Taken off again so that message boxes shown later are not answered by this presser.
    app.removeEventFilter(&presser);
    EXPECT_EQ(presser.shownOn, std::vector<QThread*>{gui});
    // The answer is a position in the list of buttons given: 0 is OK, 1 would be Later.
    EXPECT_EQ(answer, 0u);
}

// The alert call blocks in its own event loop until a button is pressed. Everything the test does
// to the box is therefore queued beforehand and runs while the call is still waiting.
TEST(QtAlerts, TheAlertShowsItsTextsAsPlainTextAndReturnPressesTheFirstButton) {
    desktoptests::application();
    QStringList labels;
    QString title;
    int widest = 0;
    QTimer::singleShot(0, [&] {
        // The timer may fire before the box is up, so events are processed until there is an
        // active modal widget.
        desktoptests::processEventsUntil([] { return QApplication::activeModalWidget() != nullptr; });
        QWidget* box = QApplication::activeModalWidget();
        title = box->windowTitle();
        for (const QLabel* label : box->findChildren<QLabel*>()) {
            // Only labels set to plain text are collected. A label that let Qt detect the format
            // would be left out here, and the check for the literal bold tags would fail.
            if (!label->text().isEmpty() && label->textFormat() == Qt::PlainText) {
                // Break opportunities are invisible.
                labels << QString(label->text()).remove(QChar(0x200B));
                widest = std::max(widest, label->sizeHint().width());
            }
        }
        // Besides testing the default button, this ends the modal loop; without it the alert call
        // below would not return.
        QTest::keyClick(box, Qt::Key_Return);
    });
    QtAlerts alerts;
    const std::size_t pressed = alerts.critical(
        {"Quorvel could not start its connection socket", "Why:\n\n<b>not bold</b>", {"Quit", "Cancel"}});
    // 0 stands for Quit, the first label given, which shows that Return goes by the order of the
    // buttons and not by what they say.
    EXPECT_EQ(pressed, 0u);
    EXPECT_EQ(title, "Quorvel could not start its connection socket");
    EXPECT_TRUE(labels.contains("Quorvel could not start its connection socket"))
        << labels.join("|").toStdString();
    EXPECT_TRUE(labels.contains("Why:\n\n<b>not bold</b>")) << labels.join("|").toStdString();
}

TEST(QuickWindow, AWindowFirstOpensWithinTheScreensFreeAreaDownToItsMinimum) {
    struct Case {
        // A label for the failure message only; it has no part in the calculation.
        const char* screen;
        // The screen's area without panels. Its origin need not be 0, 0: a panel moves it down and
        // a second screen moves it to the right.
        QRect available;
        // The window manager's border and title bar, in Qt's order of left, top, right, bottom.
        QMargins frame;
        // The content's rectangle, without the frame. On 1280 x 800 it is centred: (1280 - 1040) /
        // 2 = 120 and (800 - 680) / 2 = 60.
        QRect place;
    };
    // The settings window: 1040 × 680, no smaller than 940 × 620.
    const Case cases[] = {
        {"1280 x 800", {0, 0, 1280, 800}, {}, {120, 60, 1040, 680}},
        {"1024 x 768 under a panel, with a frame", {0, 27, 1024, 741}, {1, 24, 1, 1}, {1, 69, 1022, 680}},
        // Smaller than the minimum: it takes the whole free area, and its content scrolls.
        {"too small even for the minimum", {0, 0, 800, 600}, {}, {0, 0, 800, 600}},
        {"1280 x 800 at scale 2, under a panel, with a frame",
         {0, 14, 640, 386},
         {1, 24, 1, 1},
         {1, 38, 638, 361}},
        {"a second screen to the right", {1280, 0, 1920, 1080}, {}, {1720, 200, 1040, 680}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        // Under the panel the frame leaves 1024 - 2 = 1022 by 741 - 25 = 716 for the content. The
        // width shrinks from 1040 to 1022, the height stays 680, and the top is 27 + 24 + (716 -
        // 680) / 2 = 69.
        const QRect place = QuickWindow::firstPlace({1040, 680}, {940, 620}, c.available, c.frame);
        EXPECT_EQ(place, c.place);
        // The frame is put back on before comparing, since a content rectangle that fits could
        // still have its title bar under the panel.
        EXPECT_TRUE(c.available.contains(place.marginsAdded(c.frame)));
        // The minimum has to shrink with the place. On 800 x 600 a minimum of 940 x 620 would
        // force the window larger than the place it was just given.
        const QSize minimum = QuickWindow::fittingMinimum({940, 620}, c.available, c.frame);
        EXPECT_LE(minimum.width(), place.width());
        EXPECT_LE(minimum.height(), place.height());
    }
}

// The status window, where there is no tray, stays in sight: a window that would cover it opens below it,
// else beside it, and one clear of it stays centred.
TEST(QuickWindow, AWindowFirstOpensClearOfTheStatusWindow) {
    struct Case {
        const char* screen;
        QRect available;
        QMargins frame;
        // What must stay in sight, in the same coordinates as the free area. Here it is a small
        // window near the top right.
        QRect status;
        QRect place;
    };
    // In the first case the status window ends at 39 + 34 = 73; a gap of 8 and a title bar of 24
    // put the content at 105. The free area ends at 768, less 1 for the frame, so the height is
    // cut from 680 to 767 - 105 = 662, still above the minimum of 620.
    const Case cases[] = {
        {"1024 x 768 under a panel, with a frame",
         {0, 27, 1024, 741},
         {1, 24, 1, 1},
         {842, 39, 170, 34},
         {1, 105, 1022, 662}},
        {"1024 x 768 without a frame", {0, 0, 1024, 768}, {}, {842, 12, 170, 34}, {0, 54, 1024, 680}},
        {"1280 x 800: centred below it already",
         {0, 0, 1280, 800},
         {},
         {1088, 12, 180, 34},
         {120, 60, 1040, 680}},
        {"too low to go below it: beside it", {0, 0, 1600, 660}, {}, {1100, 12, 180, 34}, {52, 0, 1040, 660}},
        {"no room below or beside it: at the top",
         {0, 0, 1024, 660},
         {},
         {842, 12, 170, 34},
         {0, 0, 1024, 660}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        // On the 660 high screens, starting below the status window at 12 + 34 + 8 = 54 leaves
        // 606, under the minimum of 620. At 1600 wide there is room to its left, 1100 - 8 - 1040 =
        // 52; at 1024 wide only 834 remain there, under the minimum of 940, so the window goes to
        // the top.
        const QRect place =
            QuickWindow::firstPlace({1040, 680}, {940, 620}, c.available, c.frame, {c.status});
        EXPECT_EQ(place, c.place);
        // The case with no room has to overlap the status window, so it is left out of this check.
        // It is recognised by the start of its label, so rewording that label changes what is
        // checked.
        if (std::string(c.screen).rfind("no room", 0) != 0) {
            EXPECT_FALSE(place.marginsAdded(c.frame).intersects(c.status));
        }
    }
}

// The consent window (400 wide, its height fixed) over an open sheet of the settings window: below it, else
// to its left, above it or to its right; and where no side has room (1280 x 800 at scale 2), at the top, so
// that the sheet's foot, where its buttons are, stays in sight.
TEST(QuickWindow, AConsentWindowStandsClearOfAnOpenSheetOrAtLeastOfItsFoot) {
    // Passed below both as the wanted size and as the minimum, so the window can only be moved,
    // not made smaller.
    const QSize consent{400, 230};
    struct Case {
        const char* screen;
        QRect available;
        QRect sheet;
        QRect place;
    };
    // Below the first sheet: 150 + 300 + 8 = 458, centred on it at 430 + 210 - 200 = 440. The tall
    // sheet leaves 40 below it, so the window goes to its left: 430 - 8 - 400 = 22, centred on its
    // height at 40 + 360 - 115 = 285.
    const Case cases[] = {
        {"1280 x 800: below the sheet", {0, 0, 1280, 800}, {430, 150, 420, 300}, {440, 458, 400, 230}},
        {"a tall sheet on a wide screen: to its left",
         {0, 0, 1280, 800},
         {430, 40, 420, 720},
         {22, 285, 400, 230}},
        {"a wide sheet low on the screen: above it",
         {0, 0, 1280, 800},
         {300, 300, 680, 480},
         {440, 62, 400, 230}},
        {"a sheet at the left of a short screen: to its right",
         {0, 0, 1280, 500},
         {20, 20, 720, 460},
         {748, 135, 400, 230}},
        {"1280 x 800 at scale 2: the top left corner",
         {0, 0, 640, 400},
         {110, 60, 420, 280},
         {0, 0, 400, 230}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        // The sides are tried in turn. Above the low sheet the top is 300 - 8 - 230 = 62; to the
        // right of the one at the left edge the window starts at 20 + 720 + 8 = 748. In the last
        // case the sides leave at most 102 across and 60 down, so the corner is all that remains.
        const QRect place = QuickWindow::firstPlace(consent, consent, c.available, {}, {c.sheet});
        EXPECT_EQ(place, c.place);
        // Keeping clear of a sheet must not push the window off the free area.
        EXPECT_TRUE(c.available.contains(place));
        // The right end of the sheet's foot, where its buttons stand, is never covered.
        EXPECT_FALSE(place.intersects(QRect(c.sheet.right() - 149, c.sheet.bottom() - 49, 150, 50)));
    }
    // At scale 2 with the status window too, which pushed it back over the sheet when each was judged alone:
    // neither pushes it over the other, and the sheet's buttons stay in sight.
    const QRect sheet{135, 142, 420, 164};
    // Together with the sheet it leaves no free side: below the sheet the window would end at 142
    // + 164 + 8 + 272 = 586 on a screen 400 high.
    const QRect status{345, 12, 283, 44};
    const QRect place =
        QuickWindow::firstPlace({400, 272}, {400, 272}, {0, 0, 640, 400}, {}, {sheet, status});
    // The corner overlaps both rectangles but spares the buttons: the window covers columns 0 to
    // 399, and the sheet's foot begins at 554 - 149 = 405.
    EXPECT_EQ(place, QRect(0, 0, 400, 272));
    EXPECT_FALSE(place.intersects(QRect(sheet.right() - 149, sheet.bottom() - 49, 150, 50)));
}

// Where no side of a centred sheet has room for the consent window, it takes a corner, as narrow as leaves
// the sheet its room beside it (down to its least width), and the sheet stands in the part of its window the
// consent window leaves; where that part is too small for a sheet, there is none and the sheet stays.
TEST(QuickWindow, WithNoPlaceClearOfASheetTheConsentWindowLeavesItRoomBeside) {
    const QSize consent{400, 272};
    // Only the width may give way; the height equals the wanted one, so the consent window's
    // content is not cut off at the bottom.
    const QSize least{280, 272};
    // The smallest part of the window that a sheet can still stand in. A part that falls short in
    // either direction counts as no room.
    const QSize floor{268, 180};
    struct Case {
        const char* screen;
        QRect available;
        QRect sheet;
        QRect place;
        // A null rectangle means that there is no room and the sheet is not moved.
        QRect room;
    };
    // On 640 x 400 the consent window gives up width until 340 and a gap of 8 remain beside it:
    // 640 - 340 - 8 = 292. The room then starts at 292 + 8 = 300 and takes the full height.
    const Case cases[] = {
        {"1280 x 800 at scale 2",
         {0, 0, 640, 400},
         {135, 90, 420, 220},
         {0, 0, 292, 272},
         {300, 0, 340, 400}},
        {"1024 x 768 at scale 2: too small for both",
         {0, 0, 512, 384},
         {46, 80, 420, 220},
         {0, 112, 280, 272},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        // On 512 x 384 the same sum gives 512 - 340 - 8 = 164, below the least width, so the
        // window stays 280 wide and goes to the bottom left corner: 384 - 272 = 112.
        const QRect place =
            QuickWindow::firstPlace(consent, least, c.available, {}, {c.sheet}, QuickWindow::roomForSheet);
        EXPECT_EQ(place, c.place);
        // The place just found is fed into the room calculation, so the two are checked as a pair.
        // In the small case 512 - 288 = 224 remain beside the window and 112 - 8 = 104 above it,
        // under 268 and 180, so the room is null.
        const QRect room = KeptClear::room(c.available, {place}, floor, KeptClear::floatingGap);
        EXPECT_EQ(room, c.room);
        // The null result of the small case has no area to compare; a real room must also keep the
        // gap of 8 from the window.
        if (!room.isNull()) {
            EXPECT_FALSE(room.intersects(place.marginsAdded({8, 8, 8, 8})));
        }
    }
    // Nothing over the window: no room to stand in, the sheet stays where it is.
    EXPECT_TRUE(KeptClear::room({0, 0, 640, 400}, {{700, 0, 400, 272}}, floor, 8).isNull());
    // Without room asked beside it, a window keeps its width in the corner.
    EXPECT_EQ(QuickWindow::firstPlace(consent, least, {0, 0, 640, 400}, {}, {{135, 90, 420, 220}}).width(),
              400);
}

// One window object is shown and closed four times, by Return, by its button, by Escape and from
// code. The counter runs on across the rounds, so a missing or doubled report shows up at once.
TEST(QuickWindow, EveryWayOfClosingTellsTheOwnerOnce) {
    desktoptests::application();
    // The map sets the QML root's properties by name, so its keys must match the properties that
    // the QML file declares.
    QuickWindow window(desktoptests::engine().engine(), "PlaceholderWindow.qml",
                       {{"windowTitle", "Set Up Quorvel"},
                        {"heading", "Welcome to Quorvel"},
                        {"message", "A sentence."},
                        {"buttonTitle", "Done"},
                        {"contentWidth", 560},
                        {"contentHeight", 600}});
    int closes = 0;
    window.setClosedHandler([&] { ++closes; });
    EXPECT_EQ(window.title(), "Set Up Quorvel");
    // Creating the window does not show it; that is left to the owner.
    EXPECT_FALSE(window.isVisible());

    window.show();
    // Size and content are looked at only after the window is exposed, since before that the
    // platform may not have laid it out or drawn it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window()));
    EXPECT_EQ(window.window()->size(), QSize(560, 600));
    const desktoptests::Screen screen = desktoptests::capture(*window.window(), "placeholder-onboarding");
    EXPECT_TRUE(screen.texts.contains("Welcome to Quorvel"));
    EXPECT_TRUE(screen.texts.contains("Done"));
    (void)QTest::qWaitForWindowActive(window.window());
    QTest::keyClick(window.window(), Qt::Key_Return);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(closes, 1);

    // Closing only hides the window, so the same object can be shown again, and the handler set
    // once stays in force.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window()));
    desktoptests::click(*window.window(), *desktoptests::item(*window.window(), "closeButton"));
    EXPECT_EQ(closes, 2);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window()));
    (void)QTest::qWaitForWindowActive(window.window());
    QTest::keyClick(window.window(), Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(closes, 3);

    // The second close finds the window already hidden and must not report again: the count goes
    // from 3 to 4, not to 5.
    window.show();
    window.close();
    window.close();
    EXPECT_EQ(closes, 4);
}

TEST(QtFilePicker, TheChosenFileComesBackAsAnAbsolutePathAndCancellingGivesNothing) {
    desktoptests::application();
    // The process id keeps test runs that go on at the same time out of each other's folder.
    const QString folder =
        QDir::tempPath() + "/quorvel-picker-" + QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(folder);
    // Opening for writing creates an empty file, which is enough to be chosen; the temporary
    // object closes it at the end of the statement.
    QFile(folder + "/chat.db").open(QIODevice::WriteOnly);
    QtFilePicker picker;
    // Choosing a file blocks in a modal dialog, so the answer is queued before each call and given
    // from inside the dialog's own event loop.
    const auto answer = [](bool accept) {
        // The flag is captured by value because the lambda runs after this function has returned.
        QTimer::singleShot(0, [accept] {
            desktoptests::processEventsUntil([] { return QApplication::activeModalWidget() != nullptr; });
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // The dialog must be Qt's own: a native one would not be a widget the test could find
            // and operate.
            EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
            if (accept) {
                // The bare name is looked up in the dialog's current folder, so the absolute path
                // that comes back also shows that the dialog opened in the folder asked for.
                dialog->selectFile("chat.db");
                // Called by name because QFileDialog does not make this slot public.
                QMetaObject::invokeMethod(dialog, "accept");
            } else {
                dialog->reject();
            }
        });
    };
    answer(true);
    EXPECT_EQ(picker.chooseFile({"Choose chat.db", folder.toStdString(), {"Messages database (chat.db)"}}),
              (folder + "/chat.db").toStdString());
    answer(false);
    // Cancelling is told apart from a choice by an empty optional, not by an empty path.
    EXPECT_EQ(picker.chooseFile({"Choose chat.db", folder.toStdString(), {}}), std::nullopt);
    QDir(folder).removeRecursively();
}

TEST(TrayStatusItem, TheMarkTakesTheDesktopsTextColourAndTheCelebrationShowsOurOwnSymbol) {
    desktoptests::application();
    // The palette belongs to the whole application, so it is kept here and put back for the tests
    // that follow.
    const QPalette saved = QGuiApplication::palette();
    QPalette palette = saved;
    palette.setColor(QPalette::WindowText, QColor(200, 30, 40));
    QGuiApplication::setPalette(palette);
    // Collects the colours of fully opaque pixels only. Smoothed edges are partly transparent and
    // may come back slightly off through rounding, which would add colours that nobody asked for.
    const auto colours = [](const QIcon& icon) {
        const QImage image = icon.pixmap(QSize(22, 22)).toImage();
        std::set<QRgb> seen;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y).alpha() == 255) {
                    seen.insert(image.pixelColor(x, y).rgb());
                }
            }
        }
        return seen;
    };
    const QIcon mark = TrayStatusItem::icon(platform::StatusItem::Image::mark);
    const QIcon celebration = TrayStatusItem::icon(platform::StatusItem::Image::celebration);
    // Put back before the icons are painted for the checks, so they pass only if an icon keeps the
    // text colour it was made with.
    QGuiApplication::setPalette(saved);
    // Comparing with a set of one colour also fails for an empty picture, whose set would be
    // empty.
    EXPECT_EQ(colours(mark), std::set<QRgb>{QColor(200, 30, 40).rgb()});
    EXPECT_EQ(colours(celebration), std::set<QRgb>{QColor(200, 30, 40).rgb()});
    EXPECT_NE(mark.pixmap(QSize(22, 22)).toImage(), celebration.pixmap(QSize(22, 22)).toImage());
}

TEST(TrayStatusItem, ItsMenuHoldsSettingsThenQuitAndEachReachesItsAction) {
    desktoptests::application();
    std::vector<std::string> calls;
    TrayStatusItem item;
    // The actions go by position: activation, settings, quit. Each notes its own word, so a
    // swapped pair would show up in the list.
    item.setActions({[&] { calls.push_back("activated"); }, [&] { calls.push_back("settings"); },
                     [&] { calls.push_back("quit"); }});
    QMenu* menu = nullptr;
    // The menu is looked up among the application's top-level widgets and recognised by its first
    // entry, so the test needs no access to the item's inside.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // The check for an empty menu has to come before the first action is read, as there is
        // none in a menu without entries.
        if (auto* found = qobject_cast<QMenu*>(widget); found != nullptr && !found->actions().isEmpty() &&
                                                        found->actions().front()->text() == "Settings") {
            menu = found;
        }
    }
    ASSERT_NE(menu, nullptr) << "no menu with Settings";
    std::vector<std::string> titles;
    for (QAction* action : menu->actions()) {
        titles.push_back(action->text().toStdString());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Settings", "Quit"}));
    menu->actions()[0]->trigger();
    menu->actions()[1]->trigger();
    // The word for activation must be missing: choosing a menu entry is not a click on the item
    // itself.
    EXPECT_EQ(calls, (std::vector<std::string>{"settings", "quit"}));
}

TEST(WindowStatusItem, TheStatusWindowSitsTopRightShowsTheStatusOpensOnAClickAndQuitsWhenClosed) {
    desktoptests::application();
    WindowStatusItem item(desktoptests::engine().engine());
    int activations = 0;
    int quits = 0;
    // The settings action is left empty; the steps below go through activation and quitting only.
    item.setActions({[&] { ++activations; }, {}, [&] { ++quits; }});
    EXPECT_EQ(item.geometry(), std::nullopt) << "not on the screen before it is shown";
    item.setStatus("Waiting for a first answer", false);
    item.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(item.window()));
    EXPECT_EQ(item.window()->title(), "Quorvel status");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Kept as a copy of the first geometry, against which the width is compared after the status
    // has changed.
    const std::optional<platform::ScreenRect> place = item.geometry();
    ASSERT_TRUE(place);
    // The right edge is x plus width, without the 1 that QRect::right() takes off. On a screen
    // 1280 wide starting at 0 it is 1268.
    EXPECT_EQ(place->right(), screen.x() + screen.width() - 12);
    EXPECT_EQ(place->y, screen.y() + 12);
    const desktoptests::Screen waiting = desktoptests::capture(*item.window(), "status-window");
    EXPECT_TRUE(waiting.texts.contains("Quorvel"));
    EXPECT_TRUE(waiting.texts.contains("Waiting for a first answer"));

    // The shorter text narrows the window. Since its right edge is to stay 12 from the screen's
    // edge, its left edge has to move.
    item.setStatus("27 tools", true);
    item.setImage(platform::StatusItem::Image::celebration);
    const desktoptests::Screen serving = desktoptests::capture(*item.window(), "status-window-celebrating");
    EXPECT_TRUE(serving.texts.contains("27 tools"));
    EXPECT_LT(item.geometry()->width, place->width) << "the window follows its shorter pill";
    EXPECT_EQ(item.geometry()->right(), screen.x() + screen.width() - 12) << "and stays at the right edge";

    desktoptests::click(*item.window(), *item.window()->contentItem());
    EXPECT_EQ(activations, 1);
    (void)QTest::qWaitForWindowActive(item.window());
    QTest::keyClick(item.window(), Qt::Key_Space);
    EXPECT_EQ(activations, 2);
    // Checked just before closing, so that the one quit counted afterwards can only come from the
    // close.
    EXPECT_EQ(quits, 0);
    item.window()->close();
    EXPECT_EQ(quits, 1);
}

struct PaletteCase {
    // Also used as the test's name, where GoogleTest accepts letters, digits and underscores but
    // no spaces.
    std::string name;
    QColor window;
    bool dark;
};

// GoogleTest finds this by its name and argument type and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const PaletteCase& c, std::ostream* out) {
    *out << c.name;
}

class QuorvelPaletteRoles : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(QuorvelPaletteRoles, DarkBelowLightness128WithTheDarkSwatchesElseTheDesktopsColours) {
    desktoptests::application();
    QPalette palette;
    palette.setColor(QPalette::Window, GetParam().window);
    palette.setColor(QPalette::WindowText, GetParam().dark ? QColor(Qt::white) : QColor(Qt::black));
    // A colour that none of the expected swatches has, so in a light case a raised surface of this
    // colour can only have come from the desktop's palette.
    palette.setColor(QPalette::Base, QColor(0x12, 0x34, 0x56));
    const QuorvelPalette::Roles roles = QuorvelPalette::roles(palette);
    EXPECT_EQ(roles.dark, GetParam().dark);
    EXPECT_EQ(roles.brand, QColor(0x1F, 0x69, 0x4D));
    EXPECT_EQ(roles.onBrand, QColor(0xFC, 0xF7, 0xEF));
    EXPECT_EQ(roles.positive, roles.brandInk);
    // QColor keeps alpha in 16 bits, so 0.14 comes back within about 0.00001. The tolerance still
    // catches a detour through 8 bits, where 36 / 255 = 0.1412 is off by 0.0012.
    EXPECT_NEAR(roles.selection.alphaF(), 0.14, 1e-4);
    if (GetParam().dark) {
        // The dark ground is fixed and does not follow the desktop: the black window of one case
        // and the grey 127 of the other both give this colour.
        EXPECT_EQ(roles.ground, QColor(0x0B, 0x13, 0x10));
        EXPECT_EQ(roles.inset, QColor(0x2D, 0x3E, 0x36));
        EXPECT_EQ(roles.brandInk, QColor(0x63, 0xC7, 0x9B));
        EXPECT_EQ(roles.attention, QColor(0xF2, 0xA4, 0x4B));
        EXPECT_EQ(roles.ink, QColor(0xFC, 0xF7, 0xEF));
        // The separator is the ink colour made translucent; rgb() leaves the alpha out, so colour
        // and strength are checked apart.
        EXPECT_EQ(roles.separator.rgb(), QColor(0xFC, 0xF7, 0xEF).rgb());
        EXPECT_NEAR(roles.separator.alphaF(), 0.2, 1e-4);
    } else {
        // In the light case ground, raised surface and ink are taken over from the desktop, while
        // the brand and attention colours stay fixed.
        EXPECT_EQ(roles.ground, GetParam().window);
        EXPECT_EQ(roles.raised, QColor(0x12, 0x34, 0x56));
        EXPECT_EQ(roles.ink, QColor(Qt::black));
        EXPECT_EQ(roles.brandInk, QColor(0x1F, 0x69, 0x4D));
        EXPECT_EQ(roles.attention, QColor(0xB5, 0x63, 0x10));
    }
}

// For a grey the lightness equals its channel value, so 127 and 128 lie directly on the two sides
// of the limit.
INSTANTIATE_TEST_SUITE_P(Windows, QuorvelPaletteRoles,
                         ::testing::Values(PaletteCase{"Light", QColor(0xEF, 0xEF, 0xEF), false},
                                           PaletteCase{"Black", QColor(0, 0, 0), true},
                                           // HSL lightness 127 and 128: the edge.
                                           PaletteCase{"JustDark", QColor(127, 127, 127), true},
                                           PaletteCase{"JustLight", QColor(128, 128, 128), false}),
                         [](const auto& info) { return info.param.name; });

// A dimmed control is still a control: its fill and marks fade, its texts read at 4.5:1 on the faded fill, in
// the usual light desktops and in the dark palette.
TEST(QuorvelPaletteDimmed, TextsReadAtFourAndAHalfToOneOnADimmedControl) {
    desktoptests::application();
    struct Case {
        const char* name;
        QColor window;
        QColor text;
    };
    const Case cases[] = {
        {"Qt's light", QColor(0xEF, 0xEF, 0xEF), QColor(Qt::black)},
        {"white", QColor(Qt::white), QColor(0x26, 0x28, 0x2A)},
        {"warm light", QColor(0xF6, 0xF5, 0xF4), QColor(0x2E, 0x34, 0x36)},
        {"dark", QColor(0x1E, 0x1E, 0x1E), QColor(Qt::white)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPalette palette;
        palette.setColor(QPalette::Window, c.window);
        palette.setColor(QPalette::WindowText, c.text);
        const QuorvelPalette::Roles roles = QuorvelPalette::roles(palette);
        // The opacity a dimmed control is drawn with. It is taken from the palette and not
        // repeated here, so changing it there puts the contrast to the test again.
        const qreal alpha = QuorvelPalette::dimmed();
        // Ordinary blending of a translucent colour over an opaque one: at an alpha of 0.5, 0.8
        // over 0.4 gives 0.8 * 0.5 + 0.4 * 0.5 = 0.6.
        const auto mix = [alpha](double top, double bottom) {
            return float(top * alpha + bottom * (1 - alpha));
        };
        // The fill as it is seen, the inset colour faded onto the ground; contrast has to be
        // measured against this and not against the full inset colour.
        const QColor behind = QColor::fromRgbF(mix(roles.inset.redF(), roles.ground.redF()),
                                               mix(roles.inset.greenF(), roles.ground.greenF()),
                                               mix(roles.inset.blueF(), roles.ground.blueF()));
        // The text colours go in unfaded, so the result holds only while a dimmed control's texts
        // are drawn at full strength.
        for (const QColor& text : {roles.ink, roles.inkSecondary}) {
            EXPECT_GE(desktoptests::contrast(text, behind), 4.5) << text.name().toStdString();
        }
    }
}

TEST(DesktopImages, TheMarkCoversItsGeometryInTheColourAskedForAndNothingOutside) {
    desktoptests::application();
    const QColor red(200, 10, 20);
    const QImage mark = DesktopImages::mark(QSize(48, 48), red);
    ASSERT_EQ(mark.size(), QSize(48, 48));
    // The crown's top disc and the trunk are filled; the corners are empty.
    EXPECT_EQ(mark.pixelColor(24, 15).rgb(), red.rgb());
    EXPECT_EQ(mark.pixelColor(24, 37).rgb(), red.rgb());
    EXPECT_EQ(mark.pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(mark.pixelColor(46, 46).alpha(), 0);
    // Asked for at the same 48 as the picture, so the bounds are in its pixels and can be compared
    // without scaling.
    const auto shapes = ProductMark::shapes(48);
    const ProductMark::Rect bounds = ProductMark::bounds(shapes);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 48; ++x) {
            // Any alpha above 0 counts as painted, so faint smoothed edges have to keep within the
            // bounds too.
            if (mark.pixelColor(x, y).alpha() == 0) {
                continue;
            }
            // Pixel x covers the span from x to x + 1, and a partly touched pixel is allowed. With
            // a left bound of 10.4, pixel 10 passes because 11 is beyond it, and pixel 9 fails
            // because 10 is not.
            EXPECT_GE(x + 1, bounds.x) << x << "," << y;
            EXPECT_LE(x, bounds.x + bounds.width) << x << "," << y;
            EXPECT_GE(y + 1, bounds.y) << x << "," << y;
            EXPECT_LE(y, bounds.y + bounds.height) << x << "," << y;
        }
    }
}

TEST(DesktopImages, ATwoColourSymbolPaintsItsInnerMarkInTheSecondColour) {
    desktoptests::application();
    const QColor attention(0xF2, 0xA4, 0x4B);
    const QColor onBrand(0xFC, 0xF7, 0xEF);
    const QImage image =
        DesktopImages::symbol("exclamationmark.triangle.fill", QSize(48, 48), attention, onBrand);
    EXPECT_EQ(image.pixelColor(24, 24).rgb(), onBrand.rgb()) << "the exclamation mark";
    EXPECT_EQ(image.pixelColor(14, 38).rgb(), attention.rgb()) << "the triangle";
    EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);
    // Without a second colour the inner mark takes the first one, so the same centre pixel that
    // was light above now has the attention colour.
    const QImage single = DesktopImages::symbol("exclamationmark.triangle.fill", QSize(48, 48), attention);
    EXPECT_EQ(single.pixelColor(24, 24).rgb(), attention.rgb());
}

TEST(DesktopImages, EverySymbolTheViewsNameAndEveryAppIconExists) {
    desktoptests::application();
    // The list is kept by hand: a symbol newly used in a view is checked here only once its name
    // is added.
    for (const char* name : {"chevron.left", "chevron.right", "arrow.up.right", "square.grid.2x2.fill",
                             "bubble.left.and.text.bubble.right.fill", "exclamationmark.triangle.fill",
                             "checkmark", "checkmark.circle.fill", "circle", "gearshape", "power",
                             "location.fill", "app.dashed", "sparkles"}) {
        EXPECT_TRUE(DesktopImages::hasSymbol(name)) << name;
        const QImage image = DesktopImages::symbol(name, QSize(22, 22), Qt::black);
        int covered = 0;
        for (int y = 0; y < 22; ++y) {
            for (int x = 0; x < 22; ++x) {
                covered += image.pixelColor(x, y).alpha() > 0 ? 1 : 0;
            }
        }
        // A name may be known and its picture still come out blank; more than 10 of the 484 pixels
        // have to be touched.
        EXPECT_GT(covered, 10) << name;
    }
    // Runs over the full list of apps, so an app added there without an icon fails here.
    for (const ManagedApp app : ManagedApp::allCases()) {
        const QImage icon = DesktopImages::appIcon(app, QSize(22, 22));
        EXPECT_EQ(icon.pixelColor(11, 11).alpha(), 255) << app.rawValue();
    }
}

struct ImageRequest {
    std::string id;
    // May be the invalid QSize(), which is how a view that sets no size asks; 16 x 16 is then
    // expected.
    QSize requested;
    QSize expected;
};

void PrintTo(const ImageRequest& c, std::ostream* out) {
    *out << c.id << " at " << c.requested.width() << "x" << c.requested.height();
}

class DesktopImageProviderSizes : public ::testing::TestWithParam<ImageRequest> {};

TEST_P(DesktopImageProviderSizes, TheSizeAskedForIsTheSizeGivenWhateverTheId) {
    desktoptests::application();
    DesktopImageProvider provider;
    // Filled in by the provider. Qt takes it as the picture's original size, so it is checked
    // along with the size of the picture itself.
    QSize size;
    const QImage image =
        provider.requestImage(QString::fromStdString(GetParam().id), &size, GetParam().requested);
    EXPECT_EQ(image.size(), GetParam().expected);
    EXPECT_EQ(size, GetParam().expected);
}

// Only sizes are compared, so ids that name nothing stand beside good ones: an unknown symbol, an
// app in the wrong case, an assistant without a name and a word of no known kind must all still
// give a picture.
INSTANTIATE_TEST_SUITE_P(
    Ids, DesktopImageProviderSizes,
    ::testing::Values(ImageRequest{"mark?color=1f694d", QSize(16, 16), QSize(16, 16)},
                      ImageRequest{"symbol/gearshape?color=ff000000", QSize(37, 21), QSize(37, 21)},
                      ImageRequest{"app/calendar", QSize(48, 48), QSize(48, 48)},
                      ImageRequest{"assistant/?color=000000", QSize(22, 22), QSize(22, 22)},
                      ImageRequest{"symbol/no.such.symbol", QSize(), QSize(16, 16)},
                      ImageRequest{"app/Calendar", QSize(22, 22), QSize(22, 22)},
                      ImageRequest{"nonsense", QSize(10, 10), QSize(10, 10)}));

/// A loopback port that takes connections and never answers: whatever reaches it waits for ever.
class SilentListener {
public:
    SilentListener() {
        // Non-blocking, so that asking whether anyone connected returns at once when nobody has.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Zeroed, so the port is 0 and the system picks a free one; tests running side by side
        // then do not fight over a fixed port.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // The order matters: the port is chosen when binding and only then can be read back with
        // getsockname. The first step that fails skips the rest.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("no loopback listener");
        }
        // The address holds the port in network byte order; it has to be turned round before it
        // can go into a URL.
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    int port() const { return port_; }
    /// Whether anyone connected so far.
    bool reached() const {
        // The system completes connections while they wait in the queue, so one made earlier is
        // still found here. Taking it also removes it, so each call answers for one connection.
        const int peer = ::accept(fd_, nullptr, nullptr);
        if (peer >= 0) {
            ::close(peer);
            return true;
        }
        return false;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Three images are loaded through the real engine: one over HTTP from the silent port, one from
// disk and one from the built-in resources. The first must fail and the others load.
TEST(DesktopEngine, QmlLoadsLocalFilesButNothingFromTheNetwork) {
    desktoptests::application();
    const SilentListener listener;
    const QString folder =
        QDir::tempPath() + "/quorvel-engine-" + QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(folder);
    QImage pixel(2, 2, QImage::Format_ARGB32);
    pixel.fill(Qt::green);
    ASSERT_TRUE(pixel.save(folder + "/local.png"));
    struct Source {
        QString url;
        int status; // Image.Ready is 1, Image.Error 3.
    };
    // The silent port tells refusal from failure. A request that got through would get no answer
    // and leave the image loading until the 10 seconds are up, so the error status can only come
    // from inside the engine.
    for (const Source& source :
         {Source{QStringLiteral("http://127.0.0.1:%1/remote.png").arg(listener.port()), 3},
          Source{QUrl::fromLocalFile(folder + "/local.png").toString(), 1},
          Source{QStringLiteral("qrc:/qt/qml/Quorvel/Desktop/images/power.svg"), 1}}) {
        QQmlComponent component(&desktoptests::engine().engine());
        // The component is made from text in memory; the URL only gives it a base address and a
        // name for error messages.
        component.setData("import QtQuick\nImage { asynchronous: true; source: \"" + source.url.toUtf8() +
                              "\" }",
                          QUrl("qrc:/probe.qml"));
        std::unique_ptr<QObject> image(component.create());
        ASSERT_NE(image, nullptr) << component.errorString().toStdString();
        EXPECT_TRUE(desktoptests::processEventsUntil(
            [&] { return image->property("status").toInt() == source.status; }, std::chrono::seconds(10)))
            << source.url.toStdString() << " ended with status " << image->property("status").toInt();
    }
    // Asked after the image has reached its final status, and separately from it, since an image
    // could report an error even though a connection had been made.
    EXPECT_FALSE(listener.reached()) << "the request left the process";
    QDir(folder).removeRecursively();
}

TEST(HelpTip, ATooltipShowsItsTextAsPlainTextInACalloutSize) {
    desktoptests::application();
    std::unique_ptr<QObject> tip(DesktopEngine::create(desktoptests::engine().engine(), "HelpTip.qml",
                                                       {{"text", "<b>Evil</b> &amp; client"}}));
    auto* content = tip->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(content, nullptr);
    // The tags and the escaped ampersand must come back character for character, neither
    // interpreted nor escaped a second time.
    EXPECT_EQ(content->property("text").toString(), "<b>Evil</b> &amp; client");
    // Text.PlainText is 0.
    EXPECT_EQ(content->property("textFormat").toInt(), 0);
    EXPECT_EQ(content->property("font").value<QFont>().pixelSize(), 12);
}

struct PillCase {
    std::string name;
    bool live;
    bool reduceMotion;
    // What is expected: live and not reduced, so of the three cases only the first pulses.
    bool pulsing;
};

void PrintTo(const PillCase& c, std::ostream* out) {
    *out << c.name;
}

class StatusPillMotion : public ::testing::TestWithParam<PillCase> {};

TEST_P(StatusPillMotion, OnlyALivePillPulsesAndReducedMotionKeepsItsDotSteady) {
    desktoptests::application();
    std::unique_ptr<QObject> pill(DesktopEngine::create(
        desktoptests::engine().engine(), "StatusPill.qml",
        {{"title", "27 tools"}, {"isLive", GetParam().live}, {"reduceMotion", GetParam().reduceMotion}}));
    EXPECT_EQ(pill->property("pulsing").toBool(), GetParam().pulsing);
    // Found by its object name, so renaming the dot in the QML file breaks this test.
    auto* dot = pill->findChild<QQuickItem*>("liveDot");
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->isVisible(), GetParam().live);
    // A pulsing dot changes its opacity over time, so a fixed value can be expected only of one
    // that stands still. Full opacity also shows that it was not stopped halfway through a pulse.
    if (!GetParam().pulsing) {
        EXPECT_EQ(dot->opacity(), 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Pills, StatusPillMotion,
                         ::testing::Values(PillCase{"Live", true, false, true},
                                           PillCase{"LiveReduced", true, true, false},
                                           PillCase{"Waiting", false, false, false}),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace quorvel
