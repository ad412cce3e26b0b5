// The consent window over the consent question, on the offscreen platform: one answer whatever the route.

#include "DesktopTestSupport.h"

#include "Platform/Desktop/ManualTimer.h"
#include "Platform/Desktop/RecordingAppActivation.h"
#include "Platform/MainQueue/ManualMainQueue.h"
#include "QuorvelApp/OAuth/ConsentAsker.h"
#include "QuorvelCore/OAuth/OAuthConsent.h"
#include "QuorvelCore/OAuth/SessionConsent.h"
#include "QuorvelDesktop/Consent/ConsentWindowController.h"
#include "QuorvelDesktop/Platform/QuickWindow.h"
#include "QuorvelDesktop/Views/DesktopEngine.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace quorvel {
namespace {

using ::testing::Contains;
using ::testing::Not;
using Policy = platform::AppActivation::Policy;

// A fixed moment used for the client, the authorization request and the connection below, so the
// questions built here never depend on the clock.
const Instant consentT0 = utcInstant(2026, 3, 11, 9, 30, 0);

// The same redirect address is given as the client's only registered one and as the request's own,
// so the two agree. Just the name varies between tests.
ConsentRequest consentOAuthRequest(std::string name) {
    return ConsentRequest::authorization(
        {"R", OAuthClient{"C", std::move(name), {"http://localhost/cb"}, consentT0}, "http://localhost/cb",
         "s", "c", consentT0});
}

// Takes the name and the credential kind as parameters because the mark drawn for a session
// depends on both; the id, hash and times stay constant.
ConsentRequest consentSessionRequest(ConnectionName name, CredentialKind kind) {
    return ConsentRequest::session(
        HTTPConnection{"ID", std::move(name), kind, CredentialHash::hashing("x"), consentT0, std::nullopt});
}

/// Questions asked through the desktop's prompter into real windows made from the module's QML, the
/// deadline on a manual timer, the main queue run by the test.
class ConsentWindowTest : public ::testing::Test {
public:
    // Wires the route the tests follow: the asker puts a question through the prompter, the
    // prompter calls the factory below for a real window, and the answer comes back to the
    // callback given in ask(). application() goes first because Qt needs its application object
    // before a window is made.
    ConsentWindowTest() {
        desktoptests::application();
        // Starting from accessory makes the change visible: the policy is expected to be regular
        // while a question is open and accessory again once its window has gone.
        activation.setPolicy(Policy::accessory);
        prompter = std::make_shared<DesktopConsentPrompter>(
            queue, activation,
            [this](ConsentWindowController& controller) -> std::unique_ptr<platform::DesktopWindow> {
                auto window = std::make_unique<QuickWindow>(
                    desktoptests::engine().engine(), QStringLiteral("ConsentWindow.qml"),
                    QVariantMap{{QStringLiteral("consent"), QVariant::fromValue<QObject*>(&controller)}});
                // Ownership leaves with the returned pointer, so this plain one does not keep the
                // window alive and goes stale when the window is destroyed.
                shownWindow = window->window();
                return window;
            });
        // The deadline runs on the manual timer, so it passes only when a test advances that
        // timer, not while the test waits for a real window.
        asker = std::make_shared<ConsentAsker>(prompter, queue, std::make_shared<UiWatchdogTimer>(timer));
    }
    // Lets go of the question and then drains the queue here, while the members still exist; the
    // answer callback captures this fixture and writes to its answers.
    ~ConsentWindowTest() override {
        question.reset();
        queue.runAll();
    }

    // Asks and returns the window once it is exposed. The queue is not run here, so the factory
    // has to have set shownWindow by the time the asker returns. The reference is good only until
    // that window is released, and asking again replaces the question held before.
    QQuickWindow& ask(ConsentRequest request = consentOAuthRequest("Probe")) {
        question = asker->ask(std::move(request), [this](ConsentQuestion::Outcome outcome) {
            // Folds the outcome to a bool: anything other than authorized is recorded as false, so
            // a denial, a close and a passed deadline look alike to the tests.
            answers.push_back(outcome == ConsentQuestion::Outcome::authorized);
        });
        EXPECT_TRUE(QTest::qWaitForWindowExposed(shownWindow));
        return *shownWindow;
    }
    // Activation is asynchronous and a key goes to the item with focus in the active window, hence
    // the wait before the press. The wait's result is dropped; a window that never became active
    // shows up in the caller's own expectations.
    void focusAndPress(QQuickWindow& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        window.requestActivate();
        (void)QTest::qWaitForWindowActive(&window);
        QTest::keyClick(&window, key, modifiers);
    }

    // The queue, timer and activation are declared ahead of the prompter and asker built over
    // them, so they are destroyed after them.
    platform::ManualMainQueue queue;
    platform::ManualTimer timer;
    platform::RecordingAppActivation activation;
    std::shared_ptr<DesktopConsentPrompter> prompter;
    std::shared_ptr<ConsentAsker> asker;
    std::shared_ptr<ConsentQuestion> question;
    QQuickWindow* shownWindow = nullptr;
    // One entry for each time the callback runs, so the size counts answers and a second answer to
    // the same question would show.
    std::vector<bool> answers;
};

// Runs the routes in turn on one fixture, taking each question through its whole life: shown,
// answered, released, then prodded again. State left over by one route would therefore disturb the
// next.
TEST_F(ConsentWindowTest, ExactlyOneAnswerWhicheverWayTheWindowIsAnswered) {
    struct Case {
        const char* route;
        std::function<void(ConsentWindowTest&, QQuickWindow&)> answer;
        bool authorized;
    };
    const Case cases[] = {
        {"authorize button",
         [](ConsentWindowTest&, QQuickWindow& w) {
             desktoptests::click(w, *desktoptests::item(w, "authorizeButton"));
         },
         true},
        {"deny button",
         [](ConsentWindowTest&, QQuickWindow& w) {
             desktoptests::click(w, *desktoptests::item(w, "denyButton"));
         },
         false},
        {"Return", [](ConsentWindowTest& t, QQuickWindow& w) { t.focusAndPress(w, Qt::Key_Return); }, false},
        {"Escape", [](ConsentWindowTest& t, QQuickWindow& w) { t.focusAndPress(w, Qt::Key_Escape); }, false},
        {"Shift+Tab then Space",
         [](ConsentWindowTest& t, QQuickWindow& w) {
             // Shift+Tab moves the focus off Deny, where it starts, and Space then presses the
             // button reached. The expected true proves that button is Authorize.
             t.focusAndPress(w, Qt::Key_Tab, Qt::ShiftModifier);
             QTest::keyClick(&w, Qt::Key_Space);
         },
         true},
        {"close button", [](ConsentWindowTest&, QQuickWindow& w) { w.close(); }, false},
        {"deadline",
         [](ConsentWindowTest& t, QQuickWindow&) {
             // The deadline is 300 seconds: nothing at 299, a refusal one second later. The queue
             // is run before the check at 299, as an answer that came too early could otherwise
             // still be waiting there unseen.
             t.timer.advance(std::chrono::seconds(299));
             t.queue.runAll();
             // A fatal failure here returns from this lambda only; the loop below still goes on to
             // compare the answers.
             ASSERT_TRUE(t.answers.empty());
             t.timer.advance(std::chrono::seconds(1));
             t.queue.runAll();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        answers.clear();
        QQuickWindow& window = ask();
        // The window is destroyed during the case, which would leave the reference dangling.
        // QPointer turns null instead, so it can be checked afterwards.
        const QPointer<QQuickWindow> shown(&window);
        EXPECT_EQ(activation.policy(), Policy::regular);
        c.answer(*this, window);
        // Checked before the queue is run below, so a button, a key or a close has to deliver its
        // answer at once; the deadline route has run the queue itself.
        ASSERT_EQ(answers, std::vector<bool>{c.authorized});
        // Straight after the answer the window may be hidden and still exist, or be gone already.
        // Only after the queue has run must it be gone.
        EXPECT_TRUE(shown.isNull() || !shown->isVisible());
        queue.runAll();
        // Released once closed.
        EXPECT_TRUE(shown.isNull());
        EXPECT_EQ(activation.policy(), Policy::accessory);
        // Nothing after the answer reaches the caller again: the deadline, a close, a button.
        timer.advance(std::chrono::seconds(600));
        // The 600 seconds just passed are twice the deadline, so a timer still armed for this
        // question would have fired and its answer would be counted below.
        queue.runAll();
        question->close();
        // After a refusal this late authorization is the telling one: were it let through, answers
        // would hold false and then true.
        question->authorize();
        queue.runAll();
        EXPECT_EQ(answers.size(), 1u);
        EXPECT_TRUE(prompter->shown().empty());
    }
}

// Tab walks both buttons of either kind of question, each ring whole and clear of its text, and leaves the
// question unanswered.
TEST_F(ConsentWindowTest, TabWalksBothButtonsWithTheirRingsWhole) {
    // The long name makes the text wrap, so the rings are checked against a taller question as
    // well as a short one.
    const struct {
        const char* kind;
        ConsentRequest request;
    } cases[] = {
        {"authorization", consentOAuthRequest("A client whose name is long enough to wrap in the window")},
        {"session",
         consentSessionRequest(ConnectionName::assistant(Assistant::cursor), CredentialKind::endpointToken)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        answers.clear();
        QQuickWindow& window = ask(c.request);
        window.requestActivate();
        (void)QTest::qWaitForWindowActive(&window);
        // Comparing with an empty list, rather than testing for emptiness, makes a failure print
        // the faults found.
        EXPECT_EQ(desktoptests::tabWalkFaults(window), std::vector<std::string>{});
        std::vector<std::string> stops;
        for (int press = 0; press < 2; ++press) {
            QTest::keyClick(&window, Qt::Key_Tab);
            stops.push_back(window.activeFocusItem()->objectName().toStdString());
        }
        // Sorted because the walk above may leave the focus on either button. Deny then Authorize
        // passes just as Authorize then Deny does, while a press that stayed put would give one
        // name twice and fail.
        std::sort(stops.begin(), stops.end());
        EXPECT_EQ(stops, (std::vector<std::string>{"authorizeButton", "denyButton"}));
        EXPECT_TRUE(answers.empty());
        // Ends the question without a button; running the queue then releases its window before
        // the next case asks. Whatever answer this records is cleared at the top of the loop.
        question->close();
        queue.runAll();
    }
}

// 400 wide, narrowing to 280 only where the screen leaves no room for it beside an open sheet.
TEST_F(ConsentWindowTest, TheWindowIsANarrowFixedWindowAboveTheOthers) {
    QQuickWindow& window = ask();
    EXPECT_EQ(window.title(), "Connect to Quorvel?");
    EXPECT_EQ(window.width(), 400);
    EXPECT_EQ(window.maximumWidth(), 400);
    EXPECT_EQ(window.minimumWidth(), 280);
    // Equal limits mean the height cannot be changed by dragging; it is the content and the room
    // on the screen that set it.
    EXPECT_EQ(window.minimumHeight(), window.maximumHeight());
    EXPECT_TRUE(window.flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(window.flags().testFlag(Qt::WindowMinimizeButtonHint));
    question->deny();
}

// The first question is denied and the queue run before the second is asked, so the two windows
// are never open together and each capture belongs to one kind.
TEST_F(ConsentWindowTest, TheTextsOfBothKinds) {
    QQuickWindow& oauth = ask(consentOAuthRequest("Probe"));
    const QStringList oauthTexts = desktoptests::capture(oauth, QStringLiteral("consent-oauth")).texts;
    for (std::string_view text :
         {std::string_view("An application calling itself \u201cProbe\u201d wants to connect"),
          OAuthConsent::body, OAuthConsent::nameNote, OAuthConsent::authorizeTitle,
          OAuthConsent::denyTitle}) {
        // Built from pointer and length because a string_view need not end in a null character.
        EXPECT_THAT(oauthTexts,
                    Contains(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))));
    }
    question->deny();
    queue.runAll();

    QQuickWindow& session = ask(
        consentSessionRequest(ConnectionName::assistant(Assistant::cursor), CredentialKind::endpointToken));
    const QStringList sessionTexts = desktoptests::capture(session, QStringLiteral("consent-session")).texts;
    EXPECT_THAT(sessionTexts, Contains(QStringLiteral("\u201cCursor\u201d wants to connect")));
    EXPECT_THAT(sessionTexts, Contains(QString::fromUtf8(SessionConsent::body.data())));
    // The note about the name belongs to the OAuth question, where the client supplies its own
    // name; a session's question must not carry it.
    EXPECT_THAT(sessionTexts, Not(Contains(QString::fromUtf8(OAuthConsent::nameNote.data()))));
    question->deny();
}

// The requester chose its name: however long, the question shows it whole and both answers stay in the
// window.
TEST_F(ConsentWindowTest, ALongClientNameKeepsBothAnswersInTheWindow) {
    // The phrase is 23 characters long, so nine repeats give 207, cut back to 200. This name
    // offers places to wrap, unlike the next.
    std::string spaced;
    while (spaced.size() < 200) {
        spaced += "Walker Research Client ";
    }
    spaced.resize(200);
    // With no space to break at, 200 wide letters fit only if the text may break inside a word.
    const std::string word(200, 'W');
    const struct {
        const char* what;
        ConsentRequest request;
        std::string name;
    } cases[] = {
        {"OAuth, spaced", consentOAuthRequest(spaced), spaced},
        {"OAuth, one word", consentOAuthRequest(word), word},
        {"session, one word", consentSessionRequest(ConnectionName::other(word), CredentialKind::oauthToken),
         word},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QQuickWindow& window = ask(c.request);
        (void)QQuickTest::qWaitForPolish(&window);
        // The button's rectangle is mapped to scene coordinates, whose origin is the window's top
        // left corner, so containment here means no edge of the button is cut off.
        const QRectF inside(0, 0, window.width(), window.height());
        for (const char* answer : {"authorizeButton", "denyButton"}) {
            QQuickItem* button = desktoptests::item(window, answer);
            EXPECT_TRUE(
                inside.contains(button->mapRectToScene(QRectF(0, 0, button->width(), button->height()))))
                << answer;
        }
        const QStringList shown = desktoptests::capture(window, QStringLiteral("consent-long-name")).texts;
        // The name sits inside a longer sentence, so a text need only contain it, but it has to be
        // there in full.
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const QString& text) {
            return text.contains(QString::fromStdString(c.name));
        }));
        question->deny();
        queue.runAll();
    }
}

// Where the screen leaves less room than the question takes (a long name on a small screen), the window is
// no taller than that room: the question scrolls, by the wheel or by the arrow and page keys, above answers
// that stay whole in the window, Deny keeping the keyboard.
TEST_F(ConsentWindowTest, AQuestionTallerThanTheScreensRoomScrollsAboveItsAnswers) {
    // Thirteen repeats of 15 characters make 195, cut to 183: wide letters that wrap over many
    // lines.
    std::string name;
    while (name.size() < 183) {
        name += "WMWMWMW WWMMWW ";
    }
    name.resize(183);
    QQuickWindow& window = ask(consentOAuthRequest(name));
    (void)QQuickTest::qWaitForPolish(&window);
    // Taken before the room is limited, to prove below that the question really wanted more than
    // 220; otherwise the test would pass without any squeeze.
    const int natural = window.height();
    // Stands in for a small screen by giving the window a room of 400 by 220.
    window.setProperty("fitsIn", QSizeF(400, 220));
    // The content item follows the window's new size only as events are processed, so both heights
    // are awaited before anything is measured.
    ASSERT_TRUE(desktoptests::processEventsUntil([&] {
        return window.height() == 220 && window.contentItem()->height() == 220;
    })) << "the window kept "
        << window.height() << " of " << natural;
    EXPECT_GT(natural, 220);
    EXPECT_EQ(window.maximumHeight(), 220);
    (void)QQuickTest::qWaitForPolish(&window);
    const QRectF inside(0, 0, window.width(), window.height());
    for (const char* answer : {"authorizeButton", "denyButton"}) {
        QQuickItem* button = desktoptests::item(window, answer);
        EXPECT_TRUE(inside.contains(button->mapRectToScene(QRectF(0, 0, button->width(), button->height()))))
            << answer;
    }
    QQuickItem* scroll = desktoptests::item(window, "consentQuestion");
    ASSERT_TRUE(scroll->property("interactive").toBool());
    EXPECT_DOUBLE_EQ(scroll->property("contentY").toDouble(), 0);
    // The key is pressed with the focus on Deny, yet it is the question that moves: contentY, the
    // scroll offset, goes from 0 to above 0, and the focus stays where it was.
    focusAndPress(window, Qt::Key_PageDown);
    EXPECT_GT(scroll->property("contentY").toDouble(), 0) << "the question did not scroll";
    EXPECT_EQ(window.activeFocusItem(), desktoptests::item(window, "denyButton"));
    desktoptests::capture(window, QStringLiteral("consent-short-room"));
    // Return after scrolling still refuses, so paging through the question has not changed what
    // the key answers.
    focusAndPress(window, Qt::Key_Return);
    queue.runAll();
    EXPECT_EQ(answers, std::vector<bool>{false});
}

// An assistant's own mark appears only for a session on an endpoint token or access key whose name
// is a known assistant. "Cursor" as an OAuth client's name, as an other() name, or on a session
// approved through OAuth gets the question mark, since the text alone proves nothing.
TEST_F(ConsentWindowTest, TheMarkIsAnAssistantsOnlyForANameQuorvelSet) {
    struct Case {
        const char* what;
        ConsentRequest request;
        const char* source;
    };
    const Case cases[] = {
        {"OAuth, an assistant's name", consentOAuthRequest("Cursor"),
         "image://quorvel/symbol/questionmark.app.dashed"},
        {"OAuth, another name", consentOAuthRequest("Probe"),
         "image://quorvel/symbol/questionmark.app.dashed"},
        {"session, endpoint token",
         consentSessionRequest(ConnectionName::assistant(Assistant::cursor), CredentialKind::endpointToken),
         "image://quorvel/assistant/cursor"},
        {"session, access key",
         consentSessionRequest(ConnectionName::assistant(Assistant::zed), CredentialKind::accessKey),
         "image://quorvel/assistant/zed"},
        {"session, approved",
         consentSessionRequest(ConnectionName::assistant(Assistant::cursor), CredentialKind::oauthToken),
         "image://quorvel/symbol/questionmark.app.dashed"},
        {"session, another name",
         consentSessionRequest(ConnectionName::other("Cursor"), CredentialKind::endpointToken),
         "image://quorvel/symbol/questionmark.app.dashed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The source is worked out from the request alone, so the six cases need no window.
        EXPECT_EQ(ConsentWindowController::iconSource(c.request).toStdString(), c.source);
    }
    // The window draws the mark it is given.
    QQuickWindow& window = ask(cases[2].request);
    // Only the start is compared, which leaves room for anything the window appends to the source
    // it was given.
    const QString source = desktoptests::item(window, "consentMark")->property("source").toUrl().toString();
    EXPECT_TRUE(source.startsWith(QStringLiteral("image://quorvel/assistant/cursor")))
        << source.toStdString();
    question->deny();
}

} // namespace
} // namespace quorvel
