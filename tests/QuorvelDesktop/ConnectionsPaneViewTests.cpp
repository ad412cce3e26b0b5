// The Connections pane's QML on the offscreen platform, over the pane's model on the windowed endpoint.

#include "ConnectionsPaneFixture.h"
#include "DesktopTestSupport.h"
#include "PaneTestSupport.h"

#include "Platform/Desktop/ManualReduceMotion.h"
#include "Platform/Desktop/RecordingAppActivation.h"
#include "QuorvelApp/OAuth/ConsentQuestion.h"
#include "QuorvelApp/Updates/DefaultsConsentStore.h"
#include "QuorvelCore/Connections/EndpointToken.h"
#include "QuorvelCore/OAuth/ConsentRequest.h"
#include "QuorvelCore/Sessions/ClientIdentity.h"
#include "QuorvelCore/Support/Instant.h"
#include "QuorvelCore/Support/MediumDate.h"
#include "QuorvelDesktop/Assistants/AssistantsStepModel.h"
#include "QuorvelDesktop/Consent/ConsentWindowController.h"
#include "QuorvelDesktop/Platform/QuickWindow.h"
#include "QuorvelDesktop/Settings/SettingsWindowController.h"
#include "QuorvelDesktop/Views/DesktopEngine.h"
#include "QuorvelDesktop/Views/DesktopSettings.h"
#include "QuorvelDesktop/Views/KeptClear.h"
#include "QuorvelDesktop/Views/LineBreaks.h"
#include "QuorvelDesktop/Views/RowStates.h"

#include <QColor>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QtQuickTest/quicktest.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace quorvel {
namespace {

/// Makes consent windows from their QML, the last one made kept in `made`.
ConsentWindowController::MakeWindow consentWindowInto(QQuickWindow*& made) {
    return [&made](ConsentWindowController& controller) -> std::unique_ptr<platform::DesktopWindow> {
        auto window = std::make_unique<QuickWindow>(
            desktoptests::engine().engine(), QStringLiteral("ConsentWindow.qml"),
            QVariantMap{{QStringLiteral("consent"), QVariant::fromValue<QObject*>(&controller)}});
        made = window->window();
        return window;
    };
}

/// An assistant "Probe" asking to be let in.
ConsentRequest probeConsentRequest() {
    return ConsentRequest::authorization({"R", OAuthClient{"C", "Probe", {"http://localhost/cb"}, Instant{}},
                                          "http://localhost/cb", "s", "c", Instant{}});
}

using SheetKind = ConnectionsPaneModel::Sheet::Kind;
using ::testing::Contains;
using ::testing::Not;

class ConnectionsPaneViewTest : public desktoptests::ConnectionsPaneFixture {
public:
    ConnectionsPaneViewTest() { desktoptests::application(); }
    ~ConnectionsPaneViewTest() override { window.reset(); }

    QQuickWindow& show() {
        window = desktoptests::showWindow(
            QStringLiteral("ConnectionsWindow.qml"),
            {{QStringLiteral("connectionsModel"), QVariant::fromValue(model.get())}});
        window->requestActivate();
        (void)QTest::qWaitForWindowActive(window.get());
        return *window;
    }
    QStringList texts(const QString& name) { return desktoptests::capture(*window, name).texts; }
    void showLocalPage() {
        desktoptests::click(*window, *desktoptests::item(*window, "way.local"));
        QCoreApplication::processEvents();
    }
    void press(Qt::Key key) {
        QTest::keyClick(window.get(), key);
        QCoreApplication::processEvents();
    }
    /// Clicks the picker's "Other assistant…", scrolled into view below the assistants.
    void clickPickOther() {
        QQuickItem* other = desktoptests::item(*window, "pickOther");
        for (QQuickItem* above = other->parentItem(); above; above = above->parentItem()) {
            if (above->property("contentY").isValid() && above->property("contentHeight").isValid()) {
                above->setProperty(
                    "contentY", std::max(0.0, above->property("contentHeight").toDouble() - above->height()));
                break;
            }
        }
        QCoreApplication::processEvents();
        desktoptests::click(*window, *other);
    }

    std::unique_ptr<QQuickWindow> window;
};

TEST_F(ConnectionsPaneViewTest, TheSheetsAnswerReturnAndEscapeByTheirRoles) {
    build();
    defaults->setBool("connections.localAddress", true);
    refresh();
    show();
    showLocalPage();

    struct Case {
        const char* sheet;
        std::function<void()> open;
        Qt::Key key;
        std::optional<SheetKind> after;
        std::string authAfter;
    };
    const Case cases[] = {
        // Return keeps the address closed to anything: "Keep it on".
        {"openingDoor, Return", [this] { model->confirmAuth(EndpointAuth::open); }, Qt::Key_Return,
         std::nullopt, "token"},
        {"openingDoor, Escape", [this] { model->confirmAuth(EndpointAuth::open); }, Qt::Key_Escape,
         SheetKind::openingDoor, "token"},
        // Only Escape answers the reissue question.
        {"reissuing, Return", [this] { model->openReissue(); }, Qt::Key_Return, SheetKind::reissuing,
         "token"},
        {"reissuing, Escape", [this] { model->openReissue(); }, Qt::Key_Escape, std::nullopt, "token"},
        {"picking, Escape", [this] { model->startAdding(); }, Qt::Key_Escape, std::nullopt, "token"},
        {"picking, Return", [this] { model->startAdding(); }, Qt::Key_Return, SheetKind::picking, "token"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        const std::string token = tokens().cached()->secret;
        c.open();
        ASSERT_TRUE(desktoptests::processEventsUntil([this] {
            return desktoptests::item(*window, "sheetConfirm")->isVisible() ||
                   desktoptests::item(*window, "sheetCancel")->isVisible();
        }));
        // The button Return presses is drawn as the default; a sheet without one marks none.
        const bool confirmAnswersReturn = std::string(c.sheet).starts_with("openingDoor");
        if (std::string(c.sheet).starts_with("openingDoor") ||
            std::string(c.sheet).starts_with("reissuing")) {
            EXPECT_EQ(desktoptests::item(*window, "sheetConfirm")->property("prominent").toBool(),
                      confirmAnswersReturn);
            EXPECT_FALSE(desktoptests::item(*window, "sheetCancel")->property("prominent").toBool());
        }
        press(c.key);
        EXPECT_EQ(sheetKind(), c.after);
        EXPECT_EQ(model->endpointAuthName().toStdString(), c.authAfter);
        EXPECT_EQ(tokens().cached()->secret, token);
        model->dismissSheet();
        QCoreApplication::processEvents();
    }
}

TEST_F(ConnectionsPaneViewTest, EachSheetKindShowsItsHeadlineAndTheFooterButtonsOfItsKind) {
    build();
    refresh();
    show();
    const auto text = [this](const char* key) {
        const QVariant value = model->property(key);
        EXPECT_TRUE(value.isValid()) << key;
        return value.toString();
    };
    const auto sheetOf = [](SheetKind kind, const std::function<void(ConnectionsPaneModel::Sheet&)>& fill) {
        ConnectionsPaneModel::Sheet sheet = ConnectionsPaneModel::Sheet::of(kind);
        fill(sheet);
        return sheet;
    };
    const auto none = [](ConnectionsPaneModel::Sheet&) {};

    struct Case {
        const char* name;
        ConnectionsPaneModel::Sheet sheet;
        QString title;
        bool stop;
        bool cancel;
        QString cancelText;
        bool confirm;
        QString confirmText;
        // Drawn as the default, in the accent: Return presses it.
        bool confirmProminent;
    };
    const Case cases[] = {
        {"picking",
         sheetOf(SheetKind::picking, none),
         text("addSheetTitle"),
         false,
         true,
         text("addSheetCancel"),
         false,
         {},
         false},
        {"refused",
         sheetOf(SheetKind::refused,
                 [](ConnectionsPaneModel::Sheet& sheet) {
                     sheet.assistant = Assistant::cursor;
                     sheet.message = "Its configuration could not be read.";
                 }),
         QString::fromStdString(std::string(Assistant(Assistant::cursor).displayName())),
         false,
         false,
         {},
         true,
         text("doneTitle"),
         true},
        {"revoking",
         sheetOf(SheetKind::revoking,
                 [](ConnectionsPaneModel::Sheet& sheet) {
                     sheet.id = "key-1";
                     sheet.name = "Build agent";
                 }),
         QString::fromStdString(ConnectionsPane::revokeQuestion("Build agent")), false, true,
         text("addSheetCancel"), true, text("revokeTitle"), true},
        {"inviting",
         sheetOf(SheetKind::inviting, none),
         text("invitationTitle"),
         true,
         false,
         {},
         true,
         text("doneTitle"),
         true},
        {"openingDoor", sheetOf(SheetKind::openingDoor, none), text("openDoorTitle"), false, true,
         text("openDoorConfirm"), true, text("openDoorCancel"), true},
        {"reissuing", sheetOf(SheetKind::reissuing, none), text("reissueQuestion"), false, true,
         text("reissueConfirm"), true, text("reissueCancel"), false},
        {"rewritten",
         sheetOf(SheetKind::rewritten,
                 [](ConnectionsPaneModel::Sheet& sheet) {
                     sheet.reissued = true;
                     sheet.rewritten = {"Cursor"};
                 }),
         text("reissueTitle"),
         false,
         false,
         {},
         true,
         text("doneTitle"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->setSheet(c.sheet);
        ASSERT_TRUE(desktoptests::processEventsUntil(
            [this] { return desktoptests::item(*window, "sheetTitle")->isVisible(); }));
        EXPECT_EQ(desktoptests::item(*window, "sheetTitle")->property("text").toString(), c.title);
        QQuickItem* stop = desktoptests::item(*window, "stopWaitingButton");
        QQuickItem* cancel = desktoptests::item(*window, "sheetCancel");
        QQuickItem* confirm = desktoptests::item(*window, "sheetConfirm");
        EXPECT_EQ(stop->isVisible(), c.stop);
        EXPECT_EQ(cancel->isVisible(), c.cancel);
        EXPECT_EQ(confirm->isVisible(), c.confirm);
        if (c.stop) {
            EXPECT_EQ(stop->property("text").toString(), text("invitationCancelTitle"));
        }
        if (c.cancel) {
            EXPECT_EQ(cancel->property("text").toString(), c.cancelText);
        }
        if (c.confirm) {
            EXPECT_EQ(confirm->property("text").toString(), c.confirmText);
            EXPECT_EQ(confirm->property("prominent").toBool(), c.confirmProminent);
        }
        if (c.cancel) {
            EXPECT_FALSE(cancel->property("prominent").toBool());
        }
        model->dismissSheet();
        QCoreApplication::processEvents();
    }
}

// Approval mode with the port held by another program: Add… › "Other assistant…" says in its sheet that
// there is no local address and why; it does not wait for an assistant at that address.
TEST_F(ConnectionsPaneViewTest, OtherAssistantWithThePortHeldShowsThatThereIsNoAddress) {
    defaults->setString("connections.auth", "approval");
    defaults->setBool("connections.localAddress", true);
    door->refusePort = port;
    build();
    show();
    showLocalPage();
    desktoptests::click(*window, *desktoptests::item(*window, "addButton"));
    ASSERT_TRUE(desktoptests::processEventsUntil(
        [this] { return desktoptests::item(*window, "pickOther")->isVisible(); }));
    clickPickOther();
    ASSERT_TRUE(desktoptests::processEventsUntil([this] {
        return desktoptests::item(*window, "sheetTitle")->property("text").toString() ==
               toQString(ConnectionsPane::otherTitle);
    }));
    const QStringList shown = texts("connections-other-without-address");
    const QString why = QString::fromStdString(ConnectionsPane::noAddressBody(endpoint->failure()));
    EXPECT_THAT(shown, Contains(why));
    // The address and the command it quotes each keep to one line of the sheet.
    EXPECT_EQ(desktoptests::item(*window, "sheetBody")->property("text").toString(), LineBreaks::path(why));
    EXPECT_THAT(shown, Not(Contains(model->invitationTitle())));
    EXPECT_FALSE(desktoptests::item(*window, "stopWaitingButton")->isVisible());
    EXPECT_FALSE(model->isInviting());
}

// Tab through the local address page keeps the focused control in view, its ring whole and clear; Return on
// an assistant of the picker sets it up as Space does.
TEST_F(ConnectionsPaneViewTest, TheLocalAddressPageFollowsTheFocusAndReturnPicksAnAssistant) {
    build();
    defaults->setBool("connections.localAddress", true);
    refresh();
    show();
    showLocalPage();
    EXPECT_EQ(desktoptests::tabWalkFaults(*window), std::vector<std::string>{});
    (void)desktoptests::capture(*window, "connections-local-walk");

    model->startAdding();
    ASSERT_TRUE(desktoptests::processEventsUntil(
        [this] { return desktoptests::item(*window, "sheetCancel")->isVisible(); }));
    const auto onPick = [this] {
        return window->activeFocusItem() != nullptr &&
               window->activeFocusItem()->objectName().startsWith("pick.");
    };
    for (int tab = 0; tab < 20 && !onPick(); ++tab) {
        QTest::keyClick(window.get(), Qt::Key_Tab);
    }
    QQuickItem* focused = window->activeFocusItem();
    ASSERT_NE(focused, nullptr);
    ASSERT_TRUE(focused->objectName().startsWith("pick.")) << focused->objectName().toStdString();
    const QString assistant = focused->objectName().mid(5);
    press(Qt::Key_Return);
    EXPECT_EQ(model->addingName(), assistant);
    finishBackground();
    QCoreApplication::processEvents();
    model->dismissSheet();
    QCoreApplication::processEvents();
}

// Return and Enter press the local address page's buttons as Space does: "Add…", Copy, Reveal and the link
// that issues a new token.
TEST_F(ConnectionsPaneViewTest, ReturnAndEnterPressTheFocusedButtonsOfTheLocalAddressPage) {
    build();
    defaults->setBool("connections.localAddress", true);
    refresh();
    show();
    showLocalPage();
    struct Case {
        const char* control;
        Qt::Key key;
        std::optional<SheetKind> sheet;
        bool revealed;
        bool copied;
    };
    const Case cases[] = {
        {"addButton", Qt::Key_Return, SheetKind::picking, false, false},
        {"copyAddressButton", Qt::Key_Enter, std::nullopt, false, true},
        {"revealButton", Qt::Key_Return, std::nullopt, true, false},
        {"reissueButton", Qt::Key_Enter, SheetKind::reissuing, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        clipboard.copy("", platform::Clipboard::Content::plain);
        const auto onIt = [&] {
            return window->activeFocusItem() != nullptr &&
                   window->activeFocusItem()->objectName() == c.control;
        };
        for (int tab = 0; tab < 40 && !onIt(); ++tab) {
            QTest::keyClick(window.get(), Qt::Key_Tab);
        }
        ASSERT_TRUE(onIt());
        press(c.key);
        EXPECT_EQ(sheetKind(), c.sheet);
        EXPECT_EQ(model->isTokenRevealed(), c.revealed);
        EXPECT_EQ(clipboard.text().value_or("").empty(), !c.copied);
        model->dismissSheet();
        model->setTokenRevealed(false);
        QCoreApplication::processEvents();
    }
}

// A sheet opened from the keyboard gives the keyboard back, with its ring, to the button that opened it once
// it closes, however it closes.
TEST_F(ConnectionsPaneViewTest, AClosedSheetGivesTheKeyboardBackToTheButtonThatOpenedIt) {
    build();
    defaults->setBool("connections.localAddress", true);
    refresh();
    show();
    showLocalPage();
    struct Case {
        const char* opener;
        // What closes the sheet.
        Qt::Key key;
    };
    const Case cases[] = {
        {"addButton", Qt::Key_Escape},
        {"reissueButton", Qt::Key_Escape},
        {"addButton", Qt::Key_Tab},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.opener) + " " + QTest::toString(c.key));
        QQuickItem* opener = desktoptests::item(*window, c.opener);
        for (int tab = 0; tab < 40 && window->activeFocusItem() != opener; ++tab) {
            QTest::keyClick(window.get(), Qt::Key_Tab);
        }
        ASSERT_EQ(window->activeFocusItem(), opener);
        press(Qt::Key_Return);
        ASSERT_TRUE(sheetKind().has_value());
        ASSERT_TRUE(desktoptests::processEventsUntil(
            [this] { return desktoptests::item(*window, "sheetCancel")->isVisible(); }));
        if (c.key == Qt::Key_Tab) {
            // To the sheet's Cancel, which closes it.
            QQuickItem* cancel = desktoptests::item(*window, "sheetCancel");
            for (int tab = 0; tab < 40 && window->activeFocusItem() != cancel; ++tab) {
                QTest::keyClick(window.get(), Qt::Key_Tab);
            }
            ASSERT_EQ(window->activeFocusItem(), cancel);
            press(Qt::Key_Space);
        } else {
            press(c.key);
        }
        ASSERT_FALSE(sheetKind().has_value());
        EXPECT_TRUE(desktoptests::processEventsUntil([&] { return window->activeFocusItem() == opener; }));
        EXPECT_TRUE(opener->property("visualFocus").toBool()) << "with its ring";
    }
}

// Every stop of Tab in "Which assistant?" draws its ring whole and clear of the row's icon, name and chevron.
TEST_F(ConnectionsPaneViewTest, ThePickersRowsKeepTheirRingsClearOfIconsAndText) {
    build();
    defaults->setBool("connections.localAddress", true);
    refresh();
    show();
    showLocalPage();
    model->startAdding();
    ASSERT_TRUE(desktoptests::processEventsUntil(
        [this] { return desktoptests::item(*window, "sheetCancel")->isVisible(); }));
    EXPECT_EQ(desktoptests::tabWalkFaults(*window), std::vector<std::string>{});
    const auto onPick = [this] {
        return window->activeFocusItem() != nullptr &&
               window->activeFocusItem()->objectName().startsWith("pick.");
    };
    for (int tab = 0; tab < 20 && !onPick(); ++tab) {
        QTest::keyClick(window.get(), Qt::Key_Tab);
    }
    ASSERT_TRUE(onPick());
    (void)desktoptests::capture(*window, "connections-picking-ring");

    // "Other assistant…" is offered in approval mode only.
    press(Qt::Key_Escape);
    ASSERT_FALSE(sheetKind().has_value());
    model->setAuth(EndpointAuth::approval);
    finishBackground();
    model->startAdding();
    ASSERT_TRUE(desktoptests::processEventsUntil(
        [this] { return desktoptests::item(*window, "sheetCancel")->isVisible(); }));
    EXPECT_EQ(desktoptests::tabWalkFaults(*window), std::vector<std::string>{});
    for (int tab = 0; tab < 40 && window->activeFocusItem()->objectName() != "pickOther"; ++tab) {
        QTest::keyClick(window.get(), Qt::Key_Tab);
    }
    ASSERT_EQ(window->activeFocusItem()->objectName(), "pickOther");
    (void)desktoptests::capture(*window, "connections-picking-other-ring");
}

// The ways, the mode cards and the rows of the lists each act on the pane's model.
TEST_F(ConnectionsPaneViewTest, TheWaysCardsAndRowsActOnThePaneModel) {
    build();
    defaults->setBool("connections.localAddress", true);
    const HTTPConnection remote = store(ConnectionName::other("Remote client"), CredentialKind::oauthToken);
    refresh();
    const desktoptests::WarningCapture capture;
    show();
    QQuickItem* localSwitch = desktoptests::item(*window, "localAddressSwitch");
    EXPECT_FALSE(localSwitch->isVisible());
    EXPECT_TRUE(desktoptests::item(*window, "way.direct")->property("isSelected").toBool());
    showLocalPage();
    EXPECT_TRUE(localSwitch->isVisible());
    EXPECT_TRUE(desktoptests::item(*window, "way.local")->property("isSelected").toBool());
    EXPECT_FALSE(desktoptests::item(*window, "way.direct")->property("isSelected").toBool());

    // The row sits below the window's height: pressed, not clicked.
    QMetaObject::invokeMethod(desktoptests::item(*window, QString::fromStdString("revoke." + remote.id)),
                              "clicked");
    ASSERT_EQ(sheetKind(), SheetKind::revoking);
    EXPECT_EQ(model->sheet()->id, remote.id);
    model->dismissSheet();
    QCoreApplication::processEvents();

    desktoptests::click(*window, *desktoptests::item(*window, "auth.open"));
    EXPECT_EQ(sheetKind(), SheetKind::openingDoor) << "opening the door asks first";
    EXPECT_EQ(model->endpointAuth(), EndpointAuth::token);
    model->dismissSheet();
    QCoreApplication::processEvents();
    // An assistant's switch under "Use it for" sets it up over the address (its row sits below the window
    // too).
    QMetaObject::invokeMethod(desktoptests::item(*window, "endpointSwitch.cursor"), "flipped",
                              Q_ARG(bool, true));
    EXPECT_EQ(model->addingName(), "cursor");
    finishBackground();
    QCoreApplication::processEvents();
    EXPECT_EQ(model->addingName(), "");
    model->dismissSheet();
    QCoreApplication::processEvents();

    // The first assistant in the picker.
    const RowListModel* offered =
        model->addableFoundModel()->count() > 0 ? model->addableFoundModel() : model->addableMissingModel();
    ASSERT_GT(offered->count(), 0);
    const QString first = offered->get(0).value("assistant").toString();
    model->startAdding();
    QQuickItem* pick = nullptr;
    ASSERT_TRUE(desktoptests::processEventsUntil([&] {
        try {
            pick = desktoptests::item(*window, "pick." + first);
        } catch (const std::runtime_error&) {
            return false;
        }
        return pick->isVisible();
    }));
    // Token mode lets in no client that asks for itself, so another one is not offered.
    EXPECT_FALSE(desktoptests::item(*window, "pickOther")->isVisible());
    desktoptests::click(*window, *pick);
    EXPECT_EQ(model->addingName(), first);
    EXPECT_TRUE(pick->findChild<QQuickItem*>("addingSpinner")->isVisible());
    EXPECT_FALSE(pick->isEnabled()) << "no second assistant while one is being added";
    finishBackground();
    QCoreApplication::processEvents();
    model->dismissSheet();
    QCoreApplication::processEvents();

    desktoptests::click(*window, *desktoptests::item(*window, "auth.approval"));
    EXPECT_EQ(model->endpointAuth(), EndpointAuth::approval);
    EXPECT_TRUE(desktoptests::item(*window, "auth.approval")->property("isSelected").toBool());
    EXPECT_FALSE(desktoptests::item(*window, "auth.token")->property("isSelected").toBool());
    finishBackground();
    QCoreApplication::processEvents();

    // Approval mode's picker offers the assistants (the bare address) and another client, and says so
    // before the choice.
    model->startAdding();
    QQuickItem* other = nullptr;
    ASSERT_TRUE(desktoptests::processEventsUntil([&] {
        other = desktoptests::item(*window, "pickOther");
        return other->isVisible();
    }));
    EXPECT_GT(model->addableFoundModel()->count() + model->addableMissingModel()->count(), 0);
    EXPECT_THAT(texts(QStringLiteral("connections-picker-approval")),
                Contains(QString::fromUtf8(ConnectionsPane::pickerBody(EndpointAuth::approval).data())));
    clickPickOther();
    EXPECT_EQ(sheetKind(), SheetKind::inviting);
    EXPECT_EQ(capture.warnings(), QStringList());
}

TEST_F(ConnectionsPaneViewTest, TheLocalAddressPageIsBuiltWithoutWarnings) {
    build();
    defaults->setBool("connections.localAddress", true);
    refresh();
    const desktoptests::WarningCapture capture;
    show();
    showLocalPage();
    EXPECT_TRUE(desktoptests::item(*window, "tokenText")->isVisible());
    EXPECT_EQ(capture.warnings(), QStringList());
}

TEST_F(ConnectionsPaneViewTest,
       TheReissueQuestionIsBusyWhileTheAssistantsAreRewrittenAndASecondPressDoesNothing) {
    build();
    defaults->setBool("connections.localAddress", true);
    store(ConnectionName::assistant(Assistant::cursor), CredentialKind::endpointToken);
    refresh();
    show();
    showLocalPage();
    // The looks for installed assistants that the pane's refreshes started.
    finishBackground();
    model->openReissue();
    QCoreApplication::processEvents();
    QQuickItem* confirm = desktoptests::item(*window, "sheetCancel");
    QQuickItem* busy = desktoptests::item(*window, "sheetBusy");
    ASSERT_TRUE(desktoptests::processEventsUntil([confirm] { return confirm->isVisible(); }));
    EXPECT_FALSE(busy->isVisible());

    desktoptests::click(*window, *confirm);
    QCoreApplication::processEvents();
    const std::string issued = tokens().cached()->secret;
    EXPECT_TRUE(model->isRewriting());
    EXPECT_EQ(sheetKind(), SheetKind::reissuing);
    EXPECT_TRUE(busy->isVisible());
    EXPECT_FALSE(confirm->isEnabled());
    desktoptests::click(*window, *confirm);
    press(Qt::Key_Return);
    EXPECT_EQ(background.pending.size(), 1u);
    EXPECT_EQ(tokens().cached()->secret, issued);

    finishBackground();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->isRewriting());
    EXPECT_EQ(sheetKind(), SheetKind::rewritten);
    EXPECT_FALSE(busy->isVisible());
}

// Who gets in, chosen from the keyboard, rewrites the assistants' files in the background: meanwhile the card
// keeps the focus, so that Tab goes on from it to Add…, and another card's choice is not taken.
TEST_F(ConnectionsPaneViewTest, AModeChosenFromTheKeyboardKeepsTheFocusWhileTheAssistantsAreRewritten) {
    build();
    defaults->setBool("connections.localAddress", true);
    refresh();
    show();
    showLocalPage();
    finishBackground();
    QQuickItem* approval = desktoptests::item(*window, "auth.approval");
    approval->forceActiveFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    ASSERT_TRUE(model->isRewriting());
    EXPECT_EQ(model->authCase(), ConnectionsPaneModel::Auth::Approval);
    EXPECT_TRUE(approval->hasActiveFocus());

    desktoptests::click(*window, *desktoptests::item(*window, "auth.open"));
    EXPECT_EQ(model->authCase(), ConnectionsPaneModel::Auth::Approval);
    EXPECT_EQ(sheetKind(), std::nullopt) << "no question about a choice not taken";
    EXPECT_EQ(background.pending.size(), 1u) << "one rewrite, for the one choice taken";
    approval->forceActiveFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab);
    EXPECT_TRUE(desktoptests::item(*window, "addButton")->hasActiveFocus());

    finishBackground();
    EXPECT_FALSE(model->isRewriting());
}

// Every hairline of "Use it for", the ones between its assistants too, stops at the card's margin.
TEST_F(ConnectionsPaneViewTest, TheUseItForDividersStopAtTheCardsMargin) {
    std::filesystem::create_directories(folder.file("home/.codeium/windsurf"));
    build();
    defaults->setBool("connections.localAddress", true);
    refresh();
    for (const Assistant assistant : {Assistant::cursor, Assistant::windsurf}) {
        model->add(assistant);
        finishBackground();
        model->dismissSheet();
    }
    show();
    showLocalPage();
    (void)QQuickTest::qWaitForPolish(window.get());
    QQuickItem* card = desktoptests::item(*window, "useItForCard");
    ASSERT_TRUE(card->isVisible());
    const qreal cardRight = card->mapRectToScene(QRectF(0, 0, card->width(), card->height())).right();
    // The card's hairlines, its rows' (made by a repeater) among them: every visible item by that name.
    std::vector<QQuickItem*> dividers;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->objectName() == QLatin1String("cardDivider")) {
            dividers.push_back(item);
        }
        for (QQuickItem* child : item->childItems()) {
            collect(child);
        }
    };
    collect(card);
    int betweenRows = 0;
    for (QQuickItem* divider : dividers) {
        if (!divider->isVisible()) {
            continue;
        }
        betweenRows += divider->property("leadingInset").toReal() > 15 ? 1 : 0;
        const qreal right =
            divider->mapRectToScene(QRectF(0, 0, divider->width(), divider->height())).right();
        EXPECT_NEAR(cardRight - right, 15, 0.5);
    }
    EXPECT_GE(betweenRows, 1) << "a hairline between two assistants";
    (void)desktoptests::capture(*window, QStringLiteral("connections-use-it-for"));
}

// A consent question and the sheet "Let anything on this computer in?" can be on screen at once: the
// consent window, which stays above the others, opens clear of an open sheet and moves clear of one that
// opens under it, so that both can be seen and answered.
// The ways list is one Tab stop: Down and Up move between Direct and Local address and show each page, and
// Tab goes on from the shown way's row into its page, never to the other row.
TEST_F(ConnectionsPaneViewTest, TheWaysListsArrowsMoveBetweenTheWaysAndShowTheirPages) {
    build();
    refresh();
    QQuickWindow& shown = show();
    QQuickItem* direct = desktoptests::item(shown, "way.direct");
    QQuickItem* local = desktoptests::item(shown, "way.local");
    QQuickItem* localSwitch = desktoptests::item(shown, "localAddressSwitch");
    for (int tab = 0; tab < 30 && !direct->hasActiveFocus(); ++tab) {
        press(Qt::Key_Tab);
    }
    ASSERT_TRUE(direct->hasActiveFocus()) << "Tab reaches the list at the shown way";
    EXPECT_FALSE(localSwitch->isVisible());
    press(Qt::Key_Down);
    EXPECT_TRUE(local->hasActiveFocus());
    EXPECT_TRUE(local->property("isSelected").toBool());
    EXPECT_TRUE(localSwitch->isVisible()) << "the local address's page shows";
    EXPECT_TRUE(local->property("visualFocus").toBool()) << "with its ring";
    press(Qt::Key_Down);
    EXPECT_TRUE(local->hasActiveFocus()) << "nothing below the last way";
    press(Qt::Key_Tab);
    EXPECT_FALSE(direct->hasActiveFocus() || local->hasActiveFocus()) << "Tab leaves the list";
    press(Qt::Key_Backtab);
    EXPECT_TRUE(local->hasActiveFocus()) << "Shift+Tab comes back to the shown way";
    press(Qt::Key_Up);
    EXPECT_TRUE(direct->hasActiveFocus());
    EXPECT_FALSE(localSwitch->isVisible()) << "the direct way's page shows";
}

TEST_F(ConnectionsPaneViewTest, AConsentWindowKeepsClearOfTheOpenSheet) {
    build();
    refresh();
    QQuickWindow& pane = show();
    // Across the middle of the screen, where a question opens too, with room below its sheet.
    const QRect screen = pane.screen()->availableGeometry();
    pane.resize(560, 420);
    pane.setPosition(screen.center().x() - 280, screen.top());
    platform::RecordingAppActivation activation;
    QQuickWindow* consentWindow = nullptr;
    const ConsentWindowController::MakeWindow makeWindow = consentWindowInto(consentWindow);
    const ConsentRequest request = probeConsentRequest();
    const auto openTheSheet = [&] {
        model->confirmAuth(ConnectionsPane::EndpointAuth::open);
        ASSERT_TRUE(desktoptests::processEventsUntil([] { return !KeptClear::areas().empty(); }));
    };
    for (const bool sheetFirst : {true, false}) {
        SCOPED_TRACE(sheetFirst ? "the sheet first" : "the question first");
        if (sheetFirst) {
            openTheSheet();
        }
        auto question = std::make_shared<ConsentQuestion>(request, [](ConsentQuestion::Outcome) {});
        ConsentWindowController controller(question, activation, makeWindow);
        controller.present();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(consentWindow));
        if (!sheetFirst) {
            openTheSheet();
        }
        const std::vector<QRect> sheets = KeptClear::areas(consentWindow);
        ASSERT_EQ(sheets.size(), 1u);
        EXPECT_TRUE(pane.geometry().contains(sheets.front())) << "the sheet over the pane";
        ASSERT_TRUE(desktoptests::processEventsUntil([&] {
            return !consentWindow->frameGeometry().intersects(sheets.front());
        })) << "the question covers the sheet";
        EXPECT_TRUE(screen.contains(consentWindow->frameGeometry())) << "the question stays on the screen";
        (void)desktoptests::capture(pane, sheetFirst ? QStringLiteral("consent-beside-sheet-first")
                                                     : QStringLiteral("consent-beside-sheet-second"));
        model->dismissSheet();
        ASSERT_TRUE(desktoptests::processEventsUntil([] { return KeptClear::areas().empty(); }));
        controller.deny();
        QCoreApplication::processEvents();
    }
}

// The sheet is open and the question clear of it; then the sheet comes under the question: its window moves
// there, or the sheet grows there. The question moves clear again each time.
TEST_F(ConnectionsPaneViewTest, AConsentWindowKeepsClearOfASheetThatMovesOrGrowsUnderIt) {
    build();
    refresh();
    QQuickWindow& pane = show();
    const QRect screen = pane.screen()->availableGeometry();
    pane.resize(560, 420);
    pane.setPosition(screen.left(), screen.top());
    platform::RecordingAppActivation activation;
    QQuickWindow* consentWindow = nullptr;
    const ConsentWindowController::MakeWindow makeWindow = consentWindowInto(consentWindow);
    const ConsentRequest request = probeConsentRequest();
    auto question = std::make_shared<ConsentQuestion>(request, [](ConsentQuestion::Outcome) {});
    ConsentWindowController controller(question, activation, makeWindow);
    controller.present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(consentWindow));
    model->confirmAuth(ConnectionsPane::EndpointAuth::open);
    ASSERT_TRUE(desktoptests::processEventsUntil([] { return !KeptClear::areas().empty(); }));
    const auto sheet = [&] { return KeptClear::areas(consentWindow).front(); };
    const auto clear = [&] { return !consentWindow->frameGeometry().intersects(sheet()); };
    ASSERT_TRUE(desktoptests::processEventsUntil(clear)) << "the question covers the sheet";

    // The pane's window moves, its sheet with it, so that the sheet's foot lies over the question's top.
    const QRect question0 = consentWindow->frameGeometry();
    const QRect before = sheet();
    pane.setPosition(pane.position() + QPoint(question0.center().x() - before.center().x(),
                                              question0.top() + 40 - before.bottom()));
    ASSERT_TRUE(desktoptests::processEventsUntil([&] { return sheet().intersects(question0); }))
        << "the sheet did not come under the question";
    EXPECT_TRUE(desktoptests::processEventsUntil(clear)) << "the question stays over the moved sheet";

    // The sheet's size changes (its content laid out again): the areas are told again.
    QQuickItem* marked = nullptr;
    for (QQuickItem* at = desktoptests::item(pane, "sheetContent"); at != nullptr && marked == nullptr;
         at = at->parentItem()) {
        const QRect shown = at->mapRectToScene(QRectF(0, 0, at->width(), at->height())).toAlignedRect();
        if (QRect(pane.mapToGlobal(shown.topLeft()), shown.size()) == sheet()) {
            marked = at;
        }
    }
    ASSERT_NE(marked, nullptr) << "no marked item around the sheet's content";
    QSignalSpy told(&KeptClear::hub(), &KeptClear::changed);
    marked->setHeight(marked->height() + 80);
    EXPECT_GE(told.count(), 1) << "a sheet that grew was not told";
    model->dismissSheet();
    ASSERT_TRUE(desktoptests::processEventsUntil([] { return KeptClear::areas().empty(); }));
    controller.deny();
    QCoreApplication::processEvents();
}

TEST_F(ConnectionsPaneViewTest, TheUseItForNoteAndTheAddTextAreTwoParagraphs) {
    build();
    defaults->setBool("connections.localAddress", true);
    refresh();
    show();
    showLocalPage();
    (void)QQuickTest::qWaitForPolish(window.get());
    QQuickItem* note = desktoptests::item(*window, "useItForNote");
    QQuickItem* add = desktoptests::item(*window, "addBody");
    ASSERT_TRUE(note->isVisible());
    ASSERT_TRUE(add->isVisible());
    const QString noteText = note->property("text").toString();
    ASSERT_FALSE(noteText.isEmpty());
    EXPECT_TRUE(noteText.front().isUpper()) << noteText.toStdString();
    EXPECT_TRUE(noteText.endsWith('.')) << noteText.toStdString();
    // A paragraph's gap, wider than the space between two lines of one paragraph.
    const QRectF noteBox = note->mapRectToScene(QRectF(0, 0, note->width(), note->height()));
    const QRectF addBox = add->mapRectToScene(QRectF(0, 0, add->width(), add->height()));
    EXPECT_GE(addBox.top() - noteBox.bottom(), 6) << "they read as one paragraph";
}

TEST_F(ConnectionsPaneViewTest, TheTokenRowIsMaskedUntilRevealedAndCopiesOnlyThen) {
    build();
    defaults->setBool("connections.localAddress", true);
    refresh();
    show();
    showLocalPage();
    const std::string secret = tokens().cached()->secret;
    const QString masked = QStringLiteral("quorvel_") + QString(16, QChar(0x2022));

    QQuickItem* field = desktoptests::item(*window, "tokenText");
    EXPECT_EQ(field->property("text").toString(), masked);
    EXPECT_FALSE(field->property("selectByMouse").toBool());
    EXPECT_FALSE(desktoptests::item(*window, "copyTokenButton")->isVisible());
    QStringList shown = texts(QStringLiteral("connections-token-masked"));
    EXPECT_THAT(shown, Contains(QStringLiteral("Reveal")));
    EXPECT_THAT(shown, Not(Contains(QString::fromStdString(secret))));

    desktoptests::click(*window, *desktoptests::item(*window, "revealButton"));
    QCoreApplication::processEvents();
    EXPECT_EQ(field->property("text").toString().toStdString(), secret);
    EXPECT_TRUE(field->property("selectByMouse").toBool());
    QQuickItem* copy = desktoptests::item(*window, "copyTokenButton");
    ASSERT_TRUE(copy->isVisible());
    // The picture shows the button once it has faded in.
    EXPECT_TRUE(QTest::qWaitFor([copy] { return copy->opacity() == 1.0; }, 2000));
    shown = texts(QStringLiteral("connections-token-revealed"));
    EXPECT_THAT(shown, Contains(QStringLiteral("Hide")));
    EXPECT_EQ(copy->property("text").toString(), "Copy");
    const qreal fieldWidth = field->width();
    desktoptests::click(*window, *copy);
    EXPECT_EQ(clipboard.text(), secret);
    EXPECT_EQ(clipboard.content(), platform::Clipboard::Content::secret);
    EXPECT_EQ(copy->property("text").toString(), "Copied") << "as the address's Copy says";
    QCoreApplication::processEvents();
    EXPECT_EQ(field->width(), fieldWidth) << "the token does not move";
    // Hidden and revealed again, it offers to copy afresh.
    desktoptests::click(*window, *desktoptests::item(*window, "revealButton"));
    desktoptests::click(*window, *desktoptests::item(*window, "revealButton"));
    QCoreApplication::processEvents();
    EXPECT_EQ(copy->property("text").toString(), "Copy");

    // Closing the window masks it again.
    window->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->isTokenRevealed());
}

// VS Code added over the address: its report shows the configuration to paste, which carries the token,
// masked as the token card and the assistant's page show it until Reveal, and masked again on Hide, on a
// refresh, on the next report and once the window closes. The copy is the configuration with the token, as a
// secret.
TEST_F(ConnectionsPaneViewTest, TheAddedReportShowsTheTokenInItsConfigurationMaskedUntilRevealed) {
    build();
    defaults->setBool("connections.localAddress", true);
    refresh();
    show();
    showLocalPage();
    const QString secret = QString::fromStdString(tokens().cached()->secret);
    const auto addVSCode = [this] {
        model->add(Assistant::vsCode);
        finishBackground();
        ASSERT_EQ(sheetKind(), SheetKind::added);
        ASSERT_TRUE(desktoptests::processEventsUntil(
            [this] { return desktoptests::item(*window, "revealToken")->isVisible(); }));
    };
    // Every text of the window, shown or not, and what it offers a screen reader.
    const auto anyTextHoldsTheToken = [&] { return panetests::anyTextHolds(*window, secret); };
    const auto press = [this](const char* name) {
        desktoptests::click(*window, *desktoptests::item(*window, name));
        QCoreApplication::processEvents();
    };
    addVSCode();
    const std::string written = model->sheet()->added->showOnce->text;
    ASSERT_NE(written.find(secret.toStdString()), std::string::npos) << "the configuration carries the token";

    QQuickItem* reveal = desktoptests::item(*window, "revealToken");
    QQuickItem* configuration = desktoptests::item(*window, "configuration");
    EXPECT_FALSE(anyTextHoldsTheToken());
    EXPECT_TRUE(configuration->property("fullText").toString().contains(toQString(EndpointToken::masked())));
    EXPECT_EQ(reveal->property("text").toString(), toQString(ConnectionsPane::revealTitle));
    (void)desktoptests::capture(*window, "connections-added-token-masked");
    press("copyConfiguration");
    EXPECT_EQ(clipboard.text(), written) << "the configuration as written, token and all";
    EXPECT_EQ(clipboard.content(), platform::Clipboard::Content::secret);

    const qreal width = reveal->width();
    press("revealToken");
    EXPECT_EQ(configuration->property("fullText").toString().toStdString(), written);
    EXPECT_EQ(reveal->property("text").toString(), toQString(ConnectionsPane::hideTitle));
    EXPECT_EQ(reveal->width(), width) << "revealing moves nothing";
    EXPECT_FALSE(model->isTokenRevealed()) << "the token card stays masked";
    (void)desktoptests::capture(*window, "connections-added-token-revealed");
    press("revealToken");
    EXPECT_EQ(reveal->property("text").toString(), toQString(ConnectionsPane::revealTitle));
    EXPECT_FALSE(anyTextHoldsTheToken()) << "hidden again";

    struct Case {
        const char* name;
        std::function<void()> masks;
    };
    const std::vector<Case> masking{
        {"a refresh", [&] { refresh(); }},
        {"the next report",
         [&] {
             press("sheetConfirm");
             addVSCode();
         }},
        {"the window closed",
         [&] {
             window->close();
             QCoreApplication::processEvents();
             window->show();
             EXPECT_FALSE(model->hasSheet());
         }},
    };
    for (const Case& c : masking) {
        SCOPED_TRACE(c.name);
        press("revealToken");
        ASSERT_TRUE(anyTextHoldsTheToken());
        c.masks();
        QCoreApplication::processEvents();
        EXPECT_FALSE(anyTextHoldsTheToken());
    }
}

/// The address's Copy button widening to "Copied", the revealed token's Copy button and the chosen mode's
/// card change over 0.15 s, and at once when motion is reduced (the parameter).
class ConnectionsPaneMotionTest : public ConnectionsPaneViewTest, public ::testing::WithParamInterface<bool> {
public:
    ConnectionsPaneMotionTest() {
        reduce.set(GetParam());
        DesktopSettings::use(&reduce);
    }
    ~ConnectionsPaneMotionTest() override {
        window.reset();
        DesktopSettings::use(nullptr);
    }
    platform::ManualReduceMotion reduce;
};

TEST_P(ConnectionsPaneMotionTest, TokenAndModeChangesFadeUnlessMotionIsReduced) {
    const bool reduced = GetParam();
    build();
    defaults->setBool("connections.localAddress", true);
    refresh();
    show();
    showLocalPage();

    QQuickItem* address = desktoptests::item(*window, "copyAddressButton");
    const qreal copyWidth = address->implicitWidth();
    model->copyAddress();
    // "Copied" is wider than "Copy": at once with reduced motion, over the next frames otherwise.
    EXPECT_EQ(address->implicitWidth() > copyWidth, reduced);
    EXPECT_TRUE(QTest::qWaitFor([&] { return address->implicitWidth() > copyWidth; }, 2000));

    QQuickItem* copy = desktoptests::item(*window, "copyTokenButton");
    EXPECT_FALSE(copy->isVisible());
    model->setTokenRevealed(true);
    // Read before any frame runs: shown at once, faded in at once only with reduced motion.
    EXPECT_TRUE(copy->isVisible());
    EXPECT_EQ(copy->opacity(), reduced ? 1.0 : 0.0);
    EXPECT_TRUE(QTest::qWaitFor([copy] { return copy->opacity() == 1.0; }, 2000));

    const auto fill = [this](const char* mode) {
        return desktoptests::item(*window, QStringLiteral("auth.") + QLatin1String(mode))
            ->property("background")
            .value<QQuickItem*>()
            ->property("color")
            .value<QColor>();
    };
    const QColor selected = fill("token");
    const QColor plain = fill("approval");
    ASSERT_NE(selected, plain);
    model->setAuth(EndpointAuth::approval);
    EXPECT_EQ(fill("approval"), reduced ? selected : plain);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fill("approval") == selected; }, 2000));
}

INSTANTIATE_TEST_SUITE_P(Motion, ConnectionsPaneMotionTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Reduced" : "Full";
                         });

TEST_F(ConnectionsPaneViewTest, PagesOfBothWays) {
    build();
    show();
    QStringList direct = texts(QStringLiteral("connections-direct"));
    EXPECT_THAT(direct, Contains(QStringLiteral("Direct only \u00b7 0 connected now")));
    EXPECT_THAT(direct, Contains(QStringLiteral("always on \u00b7 0 using it")));
    EXPECT_THAT(direct, Contains(QString::fromUtf8(ConnectionsPane::directEmptyBody.data())));

    // Off, and a port that was taken: the failure shows with the address off.
    door->refusePort = 45122;
    defaults->setBool("connections.localAddress", true);
    endpoint->onLocalAddressChanged();
    defaults->setBool("connections.localAddress", false);
    refresh();
    showLocalPage();
    QStringList local = texts(QStringLiteral("connections-local-off"));
    EXPECT_THAT(local, Contains(QString::fromUtf8(ConnectionsPane::localOffBody.data())));
    EXPECT_THAT(local, Contains(QString::fromStdString(
                           ConnectionsPane::failureBody(HTTPDoorError::portUnavailable(45122).what()))));

    door->refusePort.reset();
    store(ConnectionName::other("Remote client"), CredentialKind::oauthToken);
    model->setLocalAddressEnabled(true);
    refresh();
    local = texts(QStringLiteral("connections-local-on"));
    EXPECT_THAT(local, Contains(QStringLiteral("http://127.0.0.1:45122/mcp")));
    EXPECT_THAT(local, Contains(QStringLiteral("Remote client")));
    EXPECT_THAT(local, Contains(QStringLiteral("name not checked")));
    EXPECT_THAT(local, Contains(QStringLiteral("Cursor")));
    EXPECT_THAT(local, Not(Contains(QString::fromUtf8(ConnectionsPane::askBeforeBody.data()))));
    model->setAuth(EndpointAuth::approval);
    local = texts(QStringLiteral("connections-local-approval"));
    EXPECT_THAT(local, Contains(QString::fromUtf8(ConnectionsPane::askBeforeBody.data())));
    EXPECT_THAT(local, Contains(QString::fromUtf8(ConnectionsPane::approvalNoTokenBody.data())));
    // Each paragraph says something of its own: how an assistant asks is said once.
    EXPECT_EQ(local.join('\n').count(QStringLiteral("asks for itself")), 1) << local.join('\n').toStdString();
}

// Switched off, the page is the off notice alone: no endpoint card for a waiting invitation, no card of what
// came in with no credential in open mode. Switched on in token mode, one paragraph says what the token is.
TEST_F(ConnectionsPaneViewTest, SwitchedOffThePageIsTheOffNoticeAlone) {
    defaults->setBool("connections.localAddress", true);
    build();
    show();
    showLocalPage();
    QStringList local = texts(QStringLiteral("connections-local-token-paragraph"));
    EXPECT_THAT(local, Contains(toQString(ConnectionsPane::modeBody(EndpointAuth::token))));
    EXPECT_THAT(local, Not(Contains(toQString(ConnectionsPane::tokenBody))));

    model->setAuth(EndpointAuth::approval);
    finishBackground();
    model->addOther();
    model->dismissSheet();
    model->setLocalAddressEnabled(false);
    QCoreApplication::processEvents();
    ASSERT_TRUE(model->pane().isInviting);
    EXPECT_TRUE(desktoptests::item(*window, "offNotice")->isVisible());
    EXPECT_FALSE(desktoptests::item(*window, "endpointCard")->isVisible());
    texts(QStringLiteral("connections-local-off-inviting"));

    model->stopWaiting();
    model->setAuth(EndpointAuth::open);
    finishBackground();
    QCoreApplication::processEvents();
    EXPECT_TRUE(desktoptests::item(*window, "offNotice")->isVisible());
    EXPECT_FALSE(desktoptests::item(*window, "unkeyedCard")->isVisible());
    local = texts(QStringLiteral("connections-local-off-open"));
    EXPECT_THAT(local, Not(Contains(toQString(ConnectionsPane::unkeyedTitle))));
}

TEST_F(ConnectionsPaneViewTest, WaitingForAnAssistantShowsASmallSpinnerThatIsDrawn) {
    defaults->setString("connections.auth", "approval");
    build();
    defaults->setBool("connections.localAddress", true);
    refresh();
    show();
    showLocalPage();
    model->startAdding();
    model->addOther();
    model->dismissSheet();
    // Tall enough for the whole page, down to the Added card.
    window->resize(900, 1500);
    QCoreApplication::processEvents();
    QQuickItem* spinner = desktoptests::item(*window, "invitationSpinner");
    ASSERT_TRUE(desktoptests::item(*window, "invitationRow")->isVisible());
    ASSERT_TRUE(spinner->isVisible());
    QQuickItem* wheel = desktoptests::item(*window, "spinnerWheel");
    EXPECT_GE(wheel->width(), 12);
    EXPECT_LE(wheel->width(), 20) << "a small spinner";
    // Something is drawn where the spinner stands: its pixels differ from the row's fill.
    const desktoptests::Screen screen = desktoptests::capture(*window, "connections-waiting");
    const qreal scale = window->effectiveDevicePixelRatio();
    const QRectF box = wheel->mapRectToScene(QRectF(0, 0, wheel->width(), wheel->height()));
    const QColor fill = screen.image.pixelColor((box.left() - 3) * scale, box.center().y() * scale);
    int drawn = 0;
    for (int y = int(box.top() * scale); y < int(box.bottom() * scale); ++y) {
        for (int x = int(box.left() * scale); x < int(box.right() * scale); ++x) {
            drawn += screen.image.pixelColor(x, y) != fill ? 1 : 0;
        }
    }
    EXPECT_GT(drawn, int(box.width() * box.height() * scale * scale / 10));
    EXPECT_TRUE(screen.texts.contains("Waiting for an assistant"));
}

// The settings window gives a pane its model once the pane is made, as a Loader does: the pane must then read
// the model afresh, or a door that failed to open before settings were shown stays unseen.
TEST_F(ConnectionsPaneViewTest, APaneGivenItsModelAfterItIsMadeShowsTheDoorsCurrentFailure) {
    build();
    door->refusePort = 45123;
    defaults->setBool("connections.localAddress", true);
    endpoint->onLocalAddressChanged();
    std::unique_ptr<QObject> pane(DesktopEngine::create(desktoptests::engine().engine(),
                                                        QStringLiteral("ConnectionsSettingsPane.qml"), {}));
    ASSERT_NE(pane, nullptr);
    pane->setProperty("model", QVariant::fromValue(static_cast<QObject*>(model.get())));
    QCoreApplication::processEvents();
    const QVariantMap record = pane->property("record").toMap();
    EXPECT_EQ(record.value(QStringLiteral("failure")).toString().toStdString(),
              std::string(HTTPDoorError::portUnavailable(45123).what()));
}

/// The pane where the person meets it: in the settings window, on the Connections pane.
class ConnectionsInSettingsTest : public ConnectionsPaneViewTest {
public:
    ~ConnectionsInSettingsTest() override { settings.reset(); }

    QQuickWindow& showSettings(QSize size) {
        SettingsWindowController::Parts parts;
        parts.panes.connections = model.get();
        parts.consent = std::make_shared<DefaultsConsentStore>(defaults);
        parts.version = "0.1.0";
        settings = std::make_unique<SettingsWindowController>(
            std::move(parts), desktoptests::settingsWindowMaker(), activation, nullptr);
        settings->show(StatusPanel::Pane::connections);
        QQuickWindow& shown = *static_cast<QuickWindow&>(settings->window()).window();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&shown));
        shown.resize(size);
        QCoreApplication::processEvents();
        desktoptests::click(shown, *desktoptests::item(shown, "way.local"));
        QCoreApplication::processEvents();
        (void)QQuickTest::qWaitForPolish(&shown);
        return shown;
    }

    platform::RecordingAppActivation activation;
    std::unique_ptr<SettingsWindowController> settings;
};

// Clicked on while the port is taken, the local address's page and its line in the list say it did not open,
// and why, once; off and on again once the port is free, they say it is open and the sentence is gone.
TEST_F(ConnectionsInSettingsTest, TheSwitchShowsTheDoorAsItIsAtEveryClick) {
    build();
    door->refusePort = 45122;
    QQuickWindow& shown = showSettings({1040, 680});
    QQuickItem* toggle = desktoptests::item(shown, "localAddressSwitch");
    const auto clickSwitch = [&] {
        desktoptests::click(shown, *toggle);
        QCoreApplication::processEvents();
        (void)QQuickTest::qWaitForPolish(&shown);
    };
    const auto shownFailures = [&] {
        int visible = 0;
        for (const char* name : {"onFailure", "offFailure"}) {
            visible += desktoptests::item(shown, name)->isVisible() ? 1 : 0;
        }
        return visible;
    };

    clickSwitch();
    ASSERT_TRUE(model->localAddressEnabled());
    EXPECT_EQ(shownFailures(), 1);
    const QString sentence = desktoptests::item(shown, "onFailure")->property("text").toString();
    EXPECT_EQ(sentence.count("could not open"), 1) << sentence.toStdString();
    EXPECT_TRUE(sentence.contains("45122")) << sentence.toStdString();
    EXPECT_EQ(desktoptests::item(shown, "wayLine.local")->property("text").toString(),
              "on \u00b7 could not open");
    EXPECT_EQ(desktoptests::item(shown, "wayMark.local")->property("mark").toInt(),
              int(RowStates::Mark::Attention));
    (void)desktoptests::capture(shown, "connections-port-taken-on");

    door->refusePort.reset();
    clickSwitch();
    EXPECT_EQ(shownFailures(), 0);
    clickSwitch();
    EXPECT_EQ(shownFailures(), 0);
    EXPECT_EQ(desktoptests::item(shown, "wayLine.local")->property("text").toString(),
              "on \u00b7 nothing using it");
    EXPECT_EQ(desktoptests::item(shown, "wayMark.local")->property("mark").toInt(),
              int(RowStates::Mark::Live));
}

/// A rectangle of an item in the window's coordinates.
QRectF sceneBox(const QQuickItem& item) {
    return item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
}

bool holds(const QRectF& outer, const QRectF& inner) {
    // Half a point for rounding of fractional positions.
    return outer.adjusted(-0.5, -0.5, 0.5, 0.5).contains(inner);
}

// A client chooses its own name, so no name may push the row's badge or its Revoke button out of reach: a
// long one is cut in the row and read whole in its tooltip, and the line under it keeps its dates.
TEST_F(ConnectionsInSettingsTest, AClientsNameNeverPushesTheBadgeOrRevokeOutOfTheRow) {
    const QString spaced = [] {
        QString name =
            QStringLiteral("Walker Research Client with an Extraordinarily Long Descriptive Name v2");
        while (name.size() < 200) {
            name += QStringLiteral(" and more words");
        }
        return name.left(200);
    }();
    const struct {
        const char* name;
        QString clientName;
        QSize window;
        bool cut;
        // The lines the name takes: two only when one does not hold it.
        int lines;
        // Whether the badge stands under the name, which beside it would have too little of the row.
        bool badgeUnder;
    } cases[] = {
        {"short, usual window", QStringLiteral("Walker"), {1040, 680}, false, 1, false},
        {"two short words, usual window", QStringLiteral("Claude Code"), {1040, 680}, false, 1, false},
        {"two short words, smallest window", QStringLiteral("Zed Helper"), {940, 620}, false, 1, true},
        {"long, usual window",
         QStringLiteral("Walker Research Client with an Extraordinarily Long Descriptive Name v2"),
         {1040, 680},
         true,
         2,
         false},
        {"spaced, smallest window", spaced, {940, 620}, true, 2, true},
        {"one word, smallest window", QString(200, QLatin1Char('W')), {940, 620}, true, 2, true},
        {"spaced, usual window", spaced, {1040, 680}, true, 2, false},
        // The window as it opens on a 1024 × 768 screen.
        {"long, on a small screen",
         QStringLiteral("Walker Research Client with an Extraordinarily Long Descriptive Name v2"),
         {1024, 680},
         true,
         2,
         false},
        // The window a 1280 × 800 screen at scale 2 gives.
        {"two short words, narrowest window", QStringLiteral("Zed Helper"), {640, 400}, false, 1, true},
        {"long, narrowest window",
         QStringLiteral("Walker Research Client with an Extraordinarily Long Descriptive Name v2"),
         {640, 400},
         true,
         2,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        defaults->setBool("connections.localAddress", true);
        const HTTPConnection row =
            store(ConnectionName::other(c.clientName.toStdString()), CredentialKind::oauthToken);
        endpoint->endpoint()->keys().touch(row.id, currentInstant());
        settle();
        refresh();
        model->setAuth(EndpointAuth::approval);
        finishBackground();
        QQuickWindow& shown = showSettings(c.window);

        QQuickItem* rowItem = desktoptests::item(shown, QString::fromStdString("connectionRow." + row.id));
        QQuickItem* revoke = desktoptests::item(shown, QString::fromStdString("revoke." + row.id));
        auto* name = rowItem->findChild<QQuickItem*>("connectionName");
        auto* badge = rowItem->findChild<QQuickItem*>("nameNotChecked");
        auto* line = rowItem->findChild<QQuickItem*>("connectionLine");
        ASSERT_TRUE(name && badge && line);
        ASSERT_TRUE(badge->isVisible());
        const QRectF rowBox = sceneBox(*rowItem);
        const QRectF windowBox(0, 0, shown.width(), shown.height());
        EXPECT_LE(rowBox.right(), windowBox.right());
        for (QQuickItem* part : {revoke, badge, name, line}) {
            SCOPED_TRACE(part->objectName().toStdString());
            EXPECT_TRUE(holds(rowBox, sceneBox(*part)));
            EXPECT_LE(sceneBox(*part).right(), windowBox.right());
        }
        EXPECT_LT(sceneBox(*name).right(), sceneBox(*revoke).left());
        EXPECT_LE(sceneBox(*badge).right(), sceneBox(*revoke).left());
        if (c.badgeUnder) {
            EXPECT_GE(sceneBox(*badge).top(), sceneBox(*name).bottom());
            EXPECT_EQ(sceneBox(*badge).left(), sceneBox(*name).left());
        } else {
            EXPECT_GT(sceneBox(*badge).left(), sceneBox(*name).right());
            EXPECT_LT(sceneBox(*badge).top(), sceneBox(*name).bottom());
        }
        // The dates are read, not cut.
        EXPECT_TRUE(line->property("text").toString().contains(
            QStringLiteral("last used ") + QString::fromStdString(mediumDate(currentInstant()))));
        EXPECT_FALSE(line->property("truncated").toBool());
        // However the line wraps, each date stays whole on one of its lines.
        const QString lineText = line->property("text").toString();
        QTextLayout wrapped(lineText, line->property("font").value<QFont>());
        wrapped.beginLayout();
        for (QTextLine piece = wrapped.createLine(); piece.isValid(); piece = wrapped.createLine()) {
            piece.setLineWidth(line->width());
        }
        wrapped.endLayout();
        const QString day = QString::fromStdString(mediumDate(currentInstant()));
        for (qsizetype at = lineText.indexOf(day); at >= 0; at = lineText.indexOf(day, at + 1)) {
            EXPECT_EQ(wrapped.lineForTextPosition(int(at)).lineNumber(),
                      wrapped.lineForTextPosition(int(at + day.size() - 1)).lineNumber())
                << lineText.toStdString() << " wrapped inside " << day.toStdString();
        }
        EXPECT_EQ(name->property("truncated").toBool(), c.cut);
        EXPECT_EQ(name->property("lineCount").toInt(), c.lines);

        // Hovered, a cut name is read whole in a plain-text tooltip; the row is scrolled into view first.
        QQuickItem* flick = rowItem->parentItem();
        while (flick != nullptr && !flick->inherits("QQuickFlickable")) {
            flick = flick->parentItem();
        }
        ASSERT_NE(flick, nullptr);
        const qreal rowTop =
            rowItem->mapToItem(flick->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y();
        const qreal lowest = std::max(0.0, flick->property("contentHeight").toReal() - flick->height());
        flick->setProperty("contentY", std::clamp(rowTop - 40, 0.0, lowest));
        (void)QQuickTest::qWaitForPolish(&shown);
        const QString picture = QStringLiteral("connections-long-name-%1x%2-%3")
                                    .arg(c.window.width())
                                    .arg(c.window.height())
                                    .arg(!c.cut && c.clientName.contains(' ') ? "words"
                                         : !c.cut                             ? "short"
                                         : c.clientName.size() < 200          ? "long"
                                         : c.clientName.contains(' ')         ? "spaced"
                                                                              : "word");
        (void)desktoptests::capture(shown, picture);
        auto* whole = rowItem->findChild<QObject*>("wholeName");
        ASSERT_NE(whole, nullptr);
        whole->setProperty("delay", 0);
        (void)QQuickTest::qWaitForPolish(&shown);
        // Over the name's last line, where the second of two lines is.
        const QPoint pointer(int(sceneBox(*name).center().x()), int(sceneBox(*name).bottom() - 5));
        QTest::mouseMove(&shown, pointer);
        if (c.cut) {
            EXPECT_TRUE(
                desktoptests::processEventsUntil([whole] { return whole->property("opened").toBool(); }));
            EXPECT_EQ(whole->property("text").toString(), c.clientName);
            (void)QQuickTest::qWaitForPolish(&shown);
            const auto* face = whole->property("background").value<QQuickItem*>();
            ASSERT_NE(face, nullptr);
            const QRectF tipBox = sceneBox(*face);
            EXPECT_TRUE(holds(windowBox, tipBox)) << "wrapped within the window";
            // Beside the pointer: just below or above it, and moved left of it only as far as the window's
            // edge asks.
            EXPECT_FALSE(tipBox.contains(pointer));
            const bool below = tipBox.top() > pointer.y() && tipBox.top() - pointer.y() <= 30;
            const bool above = tipBox.bottom() < pointer.y() && pointer.y() - tipBox.bottom() <= 30;
            EXPECT_TRUE(below || above) << "top " << tipBox.top() << ", pointer at " << pointer.y();
            EXPECT_NEAR(tipBox.left(), std::min<qreal>(pointer.x(), shown.width() - 6 - tipBox.width()), 2);
            (void)desktoptests::capture(shown, picture + "-tooltip");
        } else {
            EXPECT_FALSE(whole->property("visible").toBool());
        }
        QTest::mouseMove(&shown, QPoint(1, 1));

        // The question before revoking names the client whole, its answers inside the window.
        desktoptests::click(shown, *revoke);
        ASSERT_EQ(sheetKind(), SheetKind::revoking);
        QQuickItem* confirm = desktoptests::item(shown, "sheetConfirm");
        ASSERT_TRUE(desktoptests::processEventsUntil([confirm] { return confirm->isVisible(); }));
        (void)QQuickTest::qWaitForPolish(&shown);
        EXPECT_TRUE(
            desktoptests::item(shown, "sheetTitle")->property("text").toString().contains(c.clientName));
        for (const char* answer : {"sheetConfirm", "sheetCancel"}) {
            EXPECT_TRUE(holds(windowBox, sceneBox(*desktoptests::item(shown, answer)))) << answer;
        }
        (void)desktoptests::capture(shown, picture + "-revoking");
        model->dismissSheet();
        QCoreApplication::processEvents();
        // The next case starts from a store without this row.
        endpoint->endpoint()->keys().revoke(row.id);
        settings.reset();
        model.reset();
        endpoint.reset();
        queue.runAll();
    }
}

// What the pane says of the assistants' files, as a person sees it in the window a 1280 × 800 screen gives it
// (run the test with QT_SCALE_FACTOR=2 for the same at scale 2): approval's Added card with an assistant that
// holds a connection and one that holds none, the question before revoking, the refusal and the report while
// another program holds the port; each sheet's answers and each row's Revoke within the window.
TEST_F(ConnectionsInSettingsTest, WhatTheFilesHoldLooksWholeInTheWindow) {
    defaults->setBool("connections.localAddress", true);
    build();
    const std::unique_ptr<AssistantsStepModel> assistants = followingAssistants();
    model->add(Assistant::cursor);
    finishBackground();
    model->dismissSheet();
    model->setAuth(EndpointAuth::approval);
    finishBackground();
    assistants->setUp(Assistant::cline, ConnectionsPane::Way::local);
    finishBackground();
    model->startAdding();
    model->addOther();
    model->dismissSheet();
    ASSERT_EQ(model->unnamedRowList().size(), 2);
    const QSize window =
        QGuiApplication::primaryScreen()->devicePixelRatio() == 1 ? QSize(1040, 680) : QSize(640, 400);
    QQuickWindow& shown = showSettings(window);
    const QRectF windowBox(0, 0, shown.width(), shown.height());
    const auto answersInside = [&](const char* name) {
        (void)QQuickTest::qWaitForPolish(&shown);
        for (const char* answer : {"sheetConfirm", "sheetCancel"}) {
            QQuickItem* button = desktoptests::item(shown, answer);
            if (button->isVisible()) {
                EXPECT_TRUE(holds(windowBox, sceneBox(*button))) << name << ": " << answer;
            }
        }
        (void)desktoptests::capture(shown, name);
    };

    // The Added card, scrolled into view.
    QQuickItem* card = desktoptests::item(shown, "addedCard");
    ASSERT_TRUE(card->isVisible());
    QQuickItem* flick = card->parentItem();
    while (flick != nullptr && !flick->inherits("QQuickFlickable")) {
        flick = flick->parentItem();
    }
    ASSERT_NE(flick, nullptr);
    flick->setProperty("contentY",
                       std::max(0.0, flick->property("contentHeight").toReal() - flick->height()));
    // Laid out at the window's width, the card's right side is in the window without scrolling sideways.
    (void)QQuickTest::qWaitForPolish(&shown);
    for (const QVariant& row : model->unnamedRowList()) {
        QQuickItem* revoke = desktoptests::item(shown, "revoke." + row.toMap().value("id").toString());
        EXPECT_LE(sceneBox(*revoke).right(), windowBox.right() + 1);
    }
    (void)desktoptests::capture(shown, "connections-files-approval-added");

    // Revoking Cline, which holds no connection: back on the direct way, no token.
    model->confirmRevokeRow(QStringLiteral("assistant.cline"));
    answersInside("connections-files-revoking-address-only");
    model->dismissSheet();

    // Another program on the port: Token is refused nothing but writes nothing, and says what each file
    // holds.
    door->refusePort = port;
    model->setLocalAddressEnabled(false);
    model->setLocalAddressEnabled(true);
    model->setAuth(EndpointAuth::token);
    finishBackground();
    ASSERT_EQ(sheetKind(), SheetKind::rewritten);
    answersInside("connections-files-report-port-held");
    model->dismissSheet();
    model->startAdding();
    model->add(Assistant::claudeCode);
    finishBackground();
    ASSERT_EQ(sheetKind(), SheetKind::refused);
    answersInside("connections-files-refused-port-held");
    model->dismissSheet();
}

// Sessions carry the names their clients gave: on the direct page and, in open mode, under what came in
// with no credential, a long one is cut in its row and the way it came stays in view; a short one is whole.
TEST_F(ConnectionsInSettingsTest, ASessionsClientNameNeverPushesItsModeOutOfTheRow) {
    const struct {
        std::string name;
        bool cut;
    } cases[] = {{std::string(200, 'W'), true}, {"Zed Helper", false}};
    build();
    defaults->setBool("connections.localAddress", true);
    model->setAuth(EndpointAuth::open);
    finishBackground();
    model->dismissSheet();
    refresh();
    QQuickWindow& shown = showSettings({940, 620});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t direct = sessions.opened(currentInstant(), Session::Via::socket());
        sessions.initialized(direct, ClientIdentity{c.name, "1.0"});
        const std::int64_t local =
            sessions.opened(currentInstant(), Session::Via::http(std::string(HTTPConnection::unkeyedID),
                                                                 ConnectionName::other(c.name)));
        settle();
        refresh();
        for (const char* way : {"direct", "local"}) {
            SCOPED_TRACE(way);
            desktoptests::click(shown, *desktoptests::item(shown, QStringLiteral("way.") + way));
            (void)QQuickTest::qWaitForPolish(&shown);
            QQuickItem* row = nullptr;
            const std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
                if (item->objectName() == QLatin1String("sessionRow") && item->isVisible()) {
                    row = item;
                }
                for (QQuickItem* child : item->childItems()) {
                    find(child);
                }
            };
            find(shown.contentItem());
            ASSERT_NE(row, nullptr);
            auto* label = row->findChild<QQuickItem*>("sessionLabel");
            auto* mode = row->findChild<QQuickItem*>("sessionMode");
            ASSERT_TRUE(label && mode);
            EXPECT_TRUE(label->property("text").toString().contains(QString::fromStdString(c.name)));
            EXPECT_EQ(label->property("truncated").toBool(), c.cut);
            EXPECT_LT(sceneBox(*label).right(), sceneBox(*mode).left());
            EXPECT_LE(sceneBox(*mode).right(), sceneBox(*row).right() + 0.5);
            EXPECT_LE(sceneBox(*mode).right(), shown.width());
            EXPECT_EQ(row->findChild<QObject*>("wholeName")->property("text"), label->property("text"));
            (void)desktoptests::capture(
                shown, QStringLiteral("connections-%1-session-%2").arg(c.cut ? "long" : "short", way));
        }
        sessions.closed(direct);
        sessions.closed(local);
        settle();
    }
}

TEST_F(ConnectionsPaneViewTest, ClosingTheWindowTakesItsQuestionAway) {
    build();
    defaults->setBool("connections.localAddress", true);
    const HTTPConnection remote = store(ConnectionName::other("Zed Helper"), CredentialKind::oauthToken);
    refresh();
    show();
    showLocalPage();
    model->confirmRevoke(model->pane().rows.at(0));
    ASSERT_TRUE(desktoptests::processEventsUntil(
        [this] { return desktoptests::item(*window, "sheetCancel")->isVisible(); }));
    window->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->hasSheet());
    // Shown again, the pane has no question over it, and nothing was revoked.
    window->show();
    QCoreApplication::processEvents();
    const auto sheetShown = [this] {
        try {
            return desktoptests::item(*window, "sheetCancel")->isVisible();
        } catch (const std::runtime_error&) {
            return false;
        }
    };
    EXPECT_FALSE(sheetShown());
    EXPECT_EQ(model->connections(), std::vector<HTTPConnection>{remote});
}

} // namespace
} // namespace quorvel
