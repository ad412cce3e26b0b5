// The windowed application's run: the Qt application, its engine and its shell, until it quits.
#include "QuorvelDesktop/Shell/DesktopApp.h"

#include "Platform/System/StopDeadline.h"
#include "Platform/System/TerminationSignals.h"
#include "Platform/System/UniqueFd.h"
#include "Platform/System/UserFolders.h"
#include "Platform/UserDefaults/FileUserDefaults.h"
#include "QuorvelApp/OAuth/ConsentAsker.h"
#include "QuorvelApp/Shell/StartupSettings.h"
#include "QuorvelApp/Telemetry/DefaultsTelemetryLedger.h"
#include "QuorvelApp/Telemetry/TelemetrySetup.h"
#include "QuorvelApp/Updates/CurlUpdateFeedFetcher.h"
#include "QuorvelCore/Desktop/MainMenu.h"
#include "QuorvelCore/Telemetry/BuildTelemetryConsent.h"
#include "QuorvelDesktop/Assistants/AssistantsStepModel.h"
#include "QuorvelDesktop/Consent/ConsentWindowController.h"
#include "QuorvelDesktop/Onboarding/OnboardingFlowModel.h"
#include "QuorvelDesktop/Platform/QtAlerts.h"
#include "QuorvelDesktop/Platform/QtAppActivation.h"
#include "QuorvelDesktop/Platform/QtBecameActive.h"
#include "QuorvelDesktop/Platform/QtClipboard.h"
#include "QuorvelDesktop/Platform/QtMainQueue.h"
#include "QuorvelDesktop/Platform/QtMessagesHandOver.h"
#include "QuorvelDesktop/Platform/QtUiTimer.h"
#include "QuorvelDesktop/Platform/QtUrlOpener.h"
#include "QuorvelDesktop/Platform/QuickPanelHost.h"
#include "QuorvelDesktop/Platform/QuickWindow.h"
#include "QuorvelDesktop/Platform/SecretTaggingClipboard.h"
#include "QuorvelDesktop/Platform/TrayStatusItem.h"
#include "QuorvelDesktop/Platform/WindowStatusItem.h"
#include "QuorvelDesktop/Settings/SettingsWindowController.h"
#include "QuorvelDesktop/Shell/DesktopShell.h"
#include "QuorvelDesktop/Shell/ReportQueue.h"
#include "QuorvelDesktop/StatusPanel/StatusPanelModel.h"
#include "QuorvelDesktop/Views/DesktopEngine.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QSocketNotifier>
#include <QTimer>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <unistd.h>
#include <utility>

namespace quorvel::DesktopApp {

namespace {

/// Quit (Ctrl+Q) from every window of the application: there is no menu bar to carry it.
class QuitShortcut final : public QObject {
public:
    explicit QuitShortcut(std::function<void()> quit)
        : sequence_(QString::fromStdString(MainMenu::applicationEntries[0].shortcut()))
        , quit_(std::move(quit)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Not while an alert waits for its answer: its buttons decide how the application ends.
        if (event->type() == QEvent::KeyPress && watched->isWindowType() &&
            QApplication::activeModalWidget() == nullptr) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (QKeySequence(key->keyCombination()) == sequence_) {
                quit_();
                return true;
            }
        }
        return false;
    }

private:
    QKeySequence sequence_;
    std::function<void()> quit_;
};

/// The termination signals (`TerminationSignals`) as a byte on a pipe that the event loop reads, so that they
/// end the run as Quit does. A handler rather than signals blocked for a watching thread: the programs Qt
/// starts (a browser for a link) inherit the signal mask, and must still stop on them. The entry blocks them
/// until the handler is in place; the handler takes one that came meanwhile.
class TerminationPipe {
public:
    TerminationPipe() {
        std::array<int, 2> ends{-1, -1};
        if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
            // No handler: the signals end the process as they would any program.
            platform::TerminationSignals::unblock();
            return;
        }
        read_.reset(ends[0]);
        write_.reset(ends[1]);
        writeEnd.store(ends[1]);
        struct sigaction action {};
        action.sa_handler = &TerminationPipe::received;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signalNumber : platform::TerminationSignals::numbers) {
            ::sigaction(signalNumber, &action, nullptr);
        }
        platform::TerminationSignals::unblock();
    }
    ~TerminationPipe() {
        if (!read_) {
            return;
        }
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        for (const int signalNumber : platform::TerminationSignals::numbers) {
            ::sigaction(signalNumber, &fallback, nullptr);
        }
        writeEnd.store(-1);
    }
    TerminationPipe(const TerminationPipe&) = delete;
    TerminationPipe& operator=(const TerminationPipe&) = delete;

    /// The end the event loop watches; invalid when no pipe could be made.
    int readEnd() const { return read_.get(); }

private:
    static void received(int) {
        const int saved = errno;
        const int fd = writeEnd.load();
        if (fd >= 0) {
            const char byte = 1;
            // A full pipe already holds the news.
            [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
        }
        errno = saved;
    }

    static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");
    static inline std::atomic<int> writeEnd{-1};

    platform::UniqueFd read_;
    platform::UniqueFd write_;
};

/// What runs should the process exit from inside the event loop: set while the loop runs, on the GUI thread.
std::function<void()>* stopAtExit = nullptr;

void runStopAtExit() {
    if (std::function<void()>* stop = std::exchange(stopAtExit, nullptr)) {
        (*stop)();
    }
}

/// A window the shell asks for without a view of its own: settings and onboarding have theirs.
QVariantMap placeholder(DesktopShell::WindowKind) {
    return {{"windowTitle", "Quorvel"},
            {"heading", "Settings"},
            {"message", "The settings window comes in a later version. Switch apps on and off in the status "
                        "panel."},
            {"buttonTitle", "Close"},
            {"contentWidth", 480},
            {"contentHeight", 320}};
}

} // namespace

bool hasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

int run(int argc, char** argv) {
    const TerminationPipe terminationPipe;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setQuitOnLastWindowClosed(false);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);

    const Logger logger("com.orvantide.quorvel");
    // Made before the shell and gone after it, so that it holds the whole quit to its deadline.
    platform::StopDeadline deadline(logger);
    QtMainQueue mainQueue;
    QtUiTimer timer;
    QtAlerts alerts;
    QtAppActivation activation;
    QtBecameActive becameActive;
    QtUrlOpener urls(logger);
    QtClipboard clipboard;
    QtClipboard::keepSelectionsFreeOfBreakMarks();
    DesktopEngine engine;
    auto defaults =
        std::make_shared<platform::FileUserDefaults>(platform::FileUserDefaults::standardFile(), logger);
    const auto unreadable = StartupSettings::read(defaults, logger);
    if (unreadable) {
        StartupSettings::logStartWithout(
            logger, "starting without the user defaults", *defaults, *unreadable,
            {{"apps", "every app stays switched off"},
             {"setup", "the setup window does not open; the first run waits for the file to parse"},
             {"localAddress", "the local address stays off unless connections are stored"}});
    }
    DesktopShell::DefaultsAtStart defaultsAtStart{defaults->file().string(),
                                                  unreadable ? std::optional<std::string>(unreadable->problem)
                                                             : std::nullopt,
                                                  unreadable ? unreadable->inWords : std::string(),
                                                  platform::UnsavedDefaults::kept(defaults->file().string())};

    bool quitting = false;
    DesktopShell::Ending ending = DesktopShell::Ending::quit;
    const auto terminate = [&quitting](int status) {
        if (!quitting) {
            quitting = true;
            QCoreApplication::exit(status);
        }
    };
    QuitShortcut quitShortcut([&terminate] { terminate(0); });
    application.installEventFilter(&quitShortcut);
    // The termination signals quit as Quit does (the socket removed, the sessions closed), but leave an open
    // first run incomplete.
    std::optional<QSocketNotifier> signalled;
    if (terminationPipe.readEnd() >= 0) {
        signalled.emplace(terminationPipe.readEnd(), QSocketNotifier::Read);
        QObject::connect(&*signalled, &QSocketNotifier::activated, &application,
                         [&signalled, &logger, &terminate, &quitting, &ending] {
                             signalled->setEnabled(false);
                             logger.info("quitting on a termination signal");
                             if (!quitting) {
                                 ending = DesktopShell::Ending::signal;
                             }
                             terminate(0);
                         });
    }

    const AppEnvironment::Environment environment = AppEnvironment::processEnvironment();
    // A fake run records its events in the log; a real one sends them over HTTPS, and only from a build that
    // names the analytics host and token.
    const std::shared_ptr<TelemetryReporter> reporter =
        TelemetrySetup::makeReporter(defaults, logger, AppEnvironment::isFakeRun(environment));
    const auto ledger = std::make_shared<DefaultsTelemetryLedger>(defaults);
    // Reports wait for the service's answer: on their own thread, never the interface's or a session's.
    ReportQueue reports([reporter](TelemetryEvent event) { reporter->reportOnce(event); });

    // OAuth authorizations and, when the user wants it, new sessions over HTTP are asked in a window.
    const auto consent = std::make_shared<ConsentAsker>(
        std::make_shared<DesktopConsentPrompter>(
            mainQueue, activation,
            [&engine](ConsentWindowController& controller) -> std::unique_ptr<platform::DesktopWindow> {
                return std::make_unique<QuickWindow>(
                    engine.engine(), QStringLiteral("ConsentWindow.qml"),
                    QVariantMap{{"consent", QVariant::fromValue<QObject*>(&controller)}});
            }),
        mainQueue, std::make_shared<UiWatchdogTimer>(timer));

    DesktopShell shell(DesktopShell::Ports{
        logger,
        mainQueue,
        timer,
        defaults,
        alerts,
        activation,
        environment,
        platform::UserFolders::home().value_or(""),
        nullptr,
        [&engine]() -> std::unique_ptr<platform::StatusItem> {
            if (TrayStatusItem::isAvailable()) {
                return std::make_unique<TrayStatusItem>();
            }
            return std::make_unique<WindowStatusItem>(engine.engine());
        },
        [&engine](StatusPanelModel& model) -> std::shared_ptr<platform::PanelHost> {
            return std::make_shared<QuickPanelHost>(engine.engine(), model);
        },
        [&engine](DesktopShell::WindowKind kind) -> std::unique_ptr<platform::DesktopWindow> {
            return std::make_unique<QuickWindow>(engine.engine(), QStringLiteral("PlaceholderWindow.qml"),
                                                 placeholder(kind));
        },
        terminate,
        {[ledger](TelemetryEvent event) { return ledger->hasSent(event); },
         [&reports](TelemetryEvent event) { reports.post(event); }, BuildTelemetryConsent().isEnabled()},
        0,
        nullptr,
        [&engine](OnboardingFlowModel& model,
                  AssistantsStepModel& assistants) -> std::unique_ptr<platform::DesktopWindow> {
            return std::make_unique<QuickWindow>(
                engine.engine(), QStringLiteral("OnboardingWindow.qml"),
                QVariantMap{{"model", QVariant::fromValue<QObject*>(&model)},
                            {"assistants", QVariant::fromValue<QObject*>(&assistants)}});
        },
        std::make_shared<QtMessagesHandOver>(),
        &urls,
        &becameActive,
        {[&engine](SettingsWindowController& controller) -> std::unique_ptr<platform::DesktopWindow> {
            return std::make_unique<QuickWindow>(
                engine.engine(), QStringLiteral("SettingsWindow.qml"),
                QVariantMap{{"controller", QVariant::fromValue(static_cast<QObject*>(&controller))}});
        }},
        {std::nullopt,
         {},
         std::make_shared<CurlUpdateFeedFetcher>(),
         [&urls](const std::string& url) { urls.open(url); },
         {}},
        std::make_shared<SecretTaggingClipboard>(std::make_shared<QtClipboard>()),
        {},
        consent,
        &clipboard,
        std::move(defaultsAtStart),
    });
    QTimer::singleShot(0, &application, [&shell] { shell.launch(); });
    // Qt's platform plugins end the process with exit(1) from inside the event loop when the connection to
    // the display breaks (its server went away); nothing of Qt's is told first. The run then stops as on a
    // termination signal, from the handler exit runs: the socket removed, the sessions ended, the lock
    // emptied, and why logged. Registered last before the loop, so that it runs before what is torn down by
    // then.
    const auto noting = [&deadline](std::string step) { deadline.note(std::move(step)); };
    std::function<void()> displayLost = [&logger, &shell, &deadline, &noting] {
        logger.error("quitting: the display connection was lost",
                     {{"platform", QGuiApplication::platformName().toStdString()}});
        deadline.arm(1);
        shell.willTerminate(DesktopShell::Ending::displayLost, noting);
    };
    static const bool registered = std::atexit(runStopAtExit) == 0;
    stopAtExit = registered ? &displayLost : nullptr;
    const int status = QApplication::exec();
    stopAtExit = nullptr;
    // The stop ends by its deadline from the quit, whatever still runs then.
    deadline.arm(status);
    shell.willTerminate(ending, noting);
    return status;
}

} // namespace quorvel::DesktopApp
