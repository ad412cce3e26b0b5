/*
 * Runs the desktop's QML windows inside a test process on Qt's offscreen platform and turns what
 * they show into data a test can compare: pictures, lists of words, item pointers, colours and
 * sentences describing layout faults. The application comes first: engine() creates it on demand,
 * and showWindow() and settingsWindowMaker() go through engine(), so both live once per process.
 * The layout checks wait for the window's polish, walk its tree of visual items and return fault
 * texts, where an empty list means nothing was found. Model changes and Qt warnings are recorded
 * as they happen, the warnings in state shared by the whole process.
 */
#include "DesktopTestSupport.h"

#include "QuorvelDesktop/Platform/QuickWindow.h"
#include "QuorvelDesktop/Views/DesktopEngine.h"
#include "QuorvelDesktop/Views/LineBreaks.h"

#include "Support/TemporaryFolder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace quorvel::desktoptests {

namespace {

// Qt's message handler is a plain function pointer and can carry no object, so the state of a
// WarningCapture lives here, outside it. Only one capture may therefore be alive at a time: a
// second would empty the first one's list and store captureWarning as its own predecessor, which
// would then call itself without end.
QtMessageHandler previousHandler = nullptr;
QStringList capturedWarnings;
bool capturing = false;

void captureWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (capturing && type == QtWarningMsg) {
        capturedWarnings << message;
    }
    // Messages of every type are passed on, so capturing a warning does not keep it out of the
    // usual output.
    if (previousHandler != nullptr) {
        previousHandler(type, context, message);
    }
}

} // namespace

// Turns each signal of the model into one line of text, in the order the signals arrive. Rows are
// given as first and last, both included: three rows inserted at 2 read "insert 2-4", a single one
// "insert 2-2". The parent index is not recorded, so rows of different parents look alike.
ListChanges::ListChanges(QAbstractItemModel& model) {
    const auto span = [](int first, int last) { return std::to_string(first) + "-" + std::to_string(last); };
    connections_.push_back(QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                                            [this, span](const QModelIndex&, int first, int last) {
                                                told_.push_back("insert " + span(first, last));
                                            }));
    connections_.push_back(QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                                            [this, span](const QModelIndex&, int first, int last) {
                                                told_.push_back("remove " + span(first, last));
                                            }));
    // Only the first moved row and the destination are kept. Qt gives the destination as the row
    // the block lands in front of, counted before the move, so row 1 moved just below row 2 reads
    // "move 1>3".
    connections_.push_back(
        QObject::connect(&model, &QAbstractItemModel::rowsMoved,
                         [this](const QModelIndex&, int first, int, const QModelIndex&, int to) {
                             told_.push_back("move " + std::to_string(first) + ">" + std::to_string(to));
                         }));
    connections_.push_back(QObject::connect(
        &model, &QAbstractItemModel::dataChanged,
        [this, span, &model](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
            // Role names follow the rows, as in "change 0-0 title" for a role the model calls
            // title. Qt lets an empty role list stand for all roles; that leaves the bare "change
            // 0-0".
            std::string text = "change " + span(from.row(), to.row());
            const QHash<int, QByteArray> names = model.roleNames();
            for (const int role : roles) {
                text += " " + names.value(role).toStdString();
            }
            told_.push_back(text);
        }));
    connections_.push_back(
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { told_.push_back("reset"); }));
}

ListChanges::~ListChanges() {
    // The lambdas hold `this` and were connected without a context object, so Qt would not drop
    // them with the recorder. A model that outlives it would otherwise write into a destroyed
    // list.
    for (const QMetaObject::Connection& connection : connections_) {
        QObject::disconnect(connection);
    }
}

// Starts from an empty list, so warnings of an earlier capture never leak into this one. The
// handler that was in place is kept for passing messages on and for the destructor to put back.
WarningCapture::WarningCapture() {
    capturedWarnings.clear();
    capturing = true;
    previousHandler = qInstallMessageHandler(captureWarning);
}

WarningCapture::~WarningCapture() {
    capturing = false;
    qInstallMessageHandler(previousHandler);
}

QStringList WarningCapture::warnings() const {
    return capturedWarnings;
}

QGuiApplication& application() {
    // The lambda runs once, on the first call. The environment has to be complete before
    // QApplication is constructed, because Qt picks its platform plugin and reads the plugin's
    // options at that point; a variable set later would change nothing there.
    static QApplication* instance = [] {
        // Qt's own files (caches, runtime folder) go to a private folder, never the user's; it goes at exit.
        static const testing::TemporaryFolder folder;
        const QByteArray root = QByteArray::fromStdString(folder.path());
        // One screen of a common laptop's size (the platform's own is 800 × 600, smaller than the settings
        // window), so that windows open at their own size.
        const QString screens = QString::fromUtf8(root + "/offscreen.json");
        QFile config(screens);
        if (config.open(QIODevice::WriteOnly)) {
            config.write(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1280, "height": 800,
                                          "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            config.close();
        }
        // The part after the colon is an option for the offscreen plugin: the path of the screen
        // description written just above.
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.toUtf8());
        qputenv("QT_QUICK_BACKEND", "software");
        qputenv("QML_DISABLE_DISK_CACHE", "1");
        // Each variable gets a folder of its own name under the private root. Owner-only
        // permissions matter for XDG_RUNTIME_DIR, which by the XDG standard must be closed to
        // other users.
        for (const char* name :
             {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            const QByteArray folder = root + "/" + name;
            QDir().mkpath(QString::fromUtf8(folder));
            QFile::setPermissions(QString::fromUtf8(folder),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            qputenv(name, folder);
        }
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so these
        // are static and outlast the lambda. The array ends in a null pointer, as in main().
        static int argc = 1;
        static char name[] = "quorvel_desktop_tests";
        static char* argv[] = {name, nullptr};
        auto* app = new QApplication(argc, argv);
        // A fixed family and pixel size keep text measurements from following the desktop's own
        // font settings.
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        QGuiApplication::setFont(font);
        return app;
    }();
    return *instance;
}

DesktopEngine& engine() {
    // The application must exist before the QML engine is built, so a test may call engine()
    // first.
    application();
    static DesktopEngine* instance = new DesktopEngine;
    return *instance;
}

// Checks the condition before the clock: a condition that already holds returns true without
// handling a single event, and one met by the last round still counts even if the limit has just
// passed. The 10 ms caps one round of event handling; it is not a wait, so the loop polls while
// the queue is empty.
bool processEventsUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

std::unique_ptr<QQuickWindow> showWindow(const QString& file, const QVariantMap& properties) {
    QObject* root = DesktopEngine::create(engine().engine(), file, properties);
    // The cast yields null for a root that is no window, and the unique_ptr then owns nothing, so
    // the root is deleted by hand before the throw. A null root takes the same path, since
    // deleting null does nothing. From here on the window belongs to the pointer, which also
    // destroys it if the exposure wait fails.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(root));
    if (!window) {
        delete root;
        throw std::runtime_error(file.toStdString() + " is not a window");
    }
    window->show();
    // Keyboard focus needs an active window, so activation is requested and waited for below.
    // Unlike exposure, a window that does not become active in time is no error here.
    window->requestActivate();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        throw std::runtime_error(file.toStdString() + " was never exposed");
    }
    (void)QTest::qWaitForWindowActive(window.get());
    return window;
}

namespace {

// Walks depth first, a parent's words before its children's. A hidden item ends its whole branch,
// while opacity is not looked at. Matching on part of the class name catches types defined in QML,
// whose generated class names begin with the type's name. A button and the label inside it can
// both match, so the same words may be listed twice.
void collect(QQuickItem* item, QStringList& texts) {
    if (!item->isVisible()) {
        return;
    }
    const QString type = QString::fromLatin1(item->metaObject()->className());
    // A component of a view's own (an inline one too) derived from Text counts as text.
    const bool hasText = type.startsWith(QLatin1String("QQuickText")) || item->inherits("QQuickText") ||
                         type.contains(QLatin1String("Label")) || type.contains(QLatin1String("Button"));
    if (hasText) {
        // The words read, without the marks that place a line's breaks.
        const QString text = LineBreaks::plain(item->property("text").toString());
        if (!text.isEmpty()) {
            texts << text;
        }
    }
    for (QQuickItem* child : item->childItems()) {
        collect(child, texts);
    }
}

} // namespace

Screen capture(QQuickWindow& window, const QString& name) {
    // Lets pending events change the scene before the picture is taken and the words are read, so
    // that both describe the same state.
    QCoreApplication::processEvents();
    Screen screen;
    screen.image = window.grabWindow();
    const QString folder =
        QStringLiteral(QUORVEL_TEST_BINARY_DIR) + QStringLiteral("/artefacts/desktop/offscreen");
    QDir().mkpath(folder);
    // A run at another scale (QT_SCALE_FACTOR) keeps its pictures beside the others.
    const qreal scale = window.effectiveDevicePixelRatio();
    const QString suffix = scale == 1 ? QString() : QStringLiteral("@%1x").arg(scale);
    screen.image.save(folder + QLatin1Char('/') + name + suffix + QStringLiteral(".png"));
    collect(window.contentItem(), screen.texts);
    return screen;
}

namespace {

// Returns the first match, depth first and parents before children, so a repeated name gives the
// earliest item in that order. Visibility is not checked: a hidden item is found too.
QQuickItem* findItem(QQuickItem* item, const QString& objectName) {
    if (item->objectName() == objectName) {
        return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, objectName)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

QQuickItem* item(QQuickWindow& window, const QString& objectName) {
    // Delegates of repeaters are reached through the visual tree only.
    QQuickItem* found = findItem(window.contentItem(), objectName);
    // Throws instead of returning null, so callers can use the result without a check.
    if (found == nullptr) {
        throw std::runtime_error("no item " + objectName.toStdString());
    }
    return found;
}

void click(QQuickWindow& window, QQuickItem& target) {
    // Where the target is drawn: a layout places a new or newly shown item only when the window is polished.
    (void)QQuickTest::qWaitForPolish(&window);
    // Scene coordinates are the window's own, which mouseClick expects. The centre is rounded to a
    // whole pixel: a target 25 wide at x 10 is clicked at 23, from 22.5. The click goes to
    // whatever lies on top at that point, which need not be the target.
    const QPointF centre = target.mapToScene(QPointF(target.width() / 2, target.height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

SettingsWindowController::MakeWindow settingsWindowMaker() {
    // The engine is fetched when the maker is called, not when it is handed out. The controller is
    // passed to QML as a plain QObject pointer and stays owned by the caller, so it must outlive
    // the window made for it.
    return [](SettingsWindowController& made) {
        return std::make_unique<QuickWindow>(
            engine().engine(), QStringLiteral("SettingsWindow.qml"),
            QVariantMap{{"controller", QVariant::fromValue(static_cast<QObject*>(&made))}});
    };
}

namespace {

QString focusName(const QQuickItem& item) {
    return item.objectName().isEmpty() ? QString::fromLatin1(item.metaObject()->className())
                                       : item.objectName();
}

/// The visible focus ring drawn for `control`: an item named "focusRing" in its background or content.
QQuickItem* ringOf(QQuickItem& control) {
    // The background is tried first, so a visible ring there wins over one in the content. A
    // control without one of these properties gives a null pointer and that part is skipped.
    // Deeper rings are searched among QObject children, not visual children as in findItem().
    for (const char* part : {"background", "contentItem"}) {
        auto* root = control.property(part).value<QQuickItem*>();
        if (root == nullptr) {
            continue;
        }
        if (root->objectName() == QLatin1String("focusRing") && root->isVisible()) {
            return root;
        }
        for (auto* ring : root->findChildren<QQuickItem*>(QStringLiteral("focusRing"))) {
            if (ring->isVisible()) {
                return ring;
            }
        }
    }
    return nullptr;
}

/// Every visible text and image under `root` that takes room.
void collectInk(QQuickItem* root, std::vector<QQuickItem*>& found) {
    // An item with opacity 0 still counts as visible to Qt, so both are tested; either one rules
    // out the children as well.
    if (!root->isVisible() || root->opacity() == 0) {
        return;
    }
    // Components of the views' own (a symbol, a chevron) count as what they derive from.
    if ((root->inherits("QQuickText") || root->inherits("QQuickImage")) && root->width() > 0 &&
        root->height() > 0) {
        found.push_back(root);
    }
    for (QQuickItem* child : root->childItems()) {
        collectInk(child, found);
    }
}

/// Where a text or an image draws inside itself: an image stretched past its picture (a symbol laid out
/// taller than its size) draws the picture where its alignment puts it.
QRectF inkRect(const QQuickItem& piece) {
    const QRectF whole(0, 0, piece.width(), piece.height());
    if (!piece.inherits("QQuickImage")) {
        return whole;
    }
    // The painted size is capped at the item's, so the result never reaches outside it. An image
    // 16 wide and 40 high that paints a centred 16 × 16 picture gives x 0, y (40 - 16) / 2 = 12,
    // size 16 × 16. With nothing painted the whole item is used.
    const qreal width = std::min(piece.property("paintedWidth").toReal(), whole.width());
    const qreal height = std::min(piece.property("paintedHeight").toReal(), whole.height());
    if (width <= 0 || height <= 0) {
        return whole;
    }
    // Alignments are bit flags: the start flag leaves no offset, the end flag takes all the spare
    // room, and anything else is treated as centred.
    const auto offset = [](int alignment, int start, int end, qreal room) {
        return (alignment & start) != 0 ? 0.0 : (alignment & end) != 0 ? room : room / 2;
    };
    return {offset(piece.property("horizontalAlignment").toInt(), Qt::AlignLeft, Qt::AlignRight,
                   whole.width() - width),
            offset(piece.property("verticalAlignment").toInt(), Qt::AlignTop, Qt::AlignBottom,
                   whole.height() - height),
            width, height};
}

std::string rectText(const QRectF& rect) {
    // Rounds outwards, so a printed rectangle may look up to a pixel larger on a side than the one
    // compared: -0.5 to 200.5 prints as -1 and 201.
    return "(" + std::to_string(int(std::floor(rect.left()))) + "," +
           std::to_string(int(std::floor(rect.top()))) + ")-(" +
           std::to_string(int(std::ceil(rect.right()))) + "," +
           std::to_string(int(std::ceil(rect.bottom()))) + ")";
}

} // namespace

std::vector<std::string> focusFaults(QQuickWindow& window) {
    (void)QQuickTest::qWaitForPolish(&window);
    QCoreApplication::processEvents();
    std::vector<std::string> faults;
    QQuickItem* focused = window.activeFocusItem();
    // No focused item gives an empty list, the same answer as a focused item without faults. A
    // test that needs focus has to check for it separately.
    if (focused == nullptr || focused == window.contentItem()) {
        return faults;
    }
    const std::string name = focusName(*focused).toStdString();
    // A text field inside a control carries no ring of its own: the control around it does.
    QQuickItem* control = focused;
    // Climbs from the focused item and stops at the first ancestor that has a visible ring;
    // `control` then names the ring's holder, whose content is checked further down. The window's
    // content item is not searched. With no ring at all, the focused item's own rectangle is
    // tested for being in view.
    QQuickItem* ring = ringOf(*control);
    for (QQuickItem* up = focused->parentItem();
         ring == nullptr && up != nullptr && up != window.contentItem(); up = up->parentItem()) {
        if (QQuickItem* found = ringOf(*up)) {
            control = up;
            ring = found;
        }
    }
    const QRectF shown = ring != nullptr ? QRectF(0, 0, ring->width(), ring->height())
                                         : QRectF(0, 0, focused->width(), focused->height());
    QQuickItem* shownBy = ring != nullptr ? ring : focused;
    constexpr qreal slack = 0.5;
    // Tests the rectangle against each ancestor in that ancestor's coordinates, since any of them
    // may cut it. With the slack of half a pixel, a parent 200 wide accepts -0.5 to 200.5: a ring
    // ending at 200.4 passes, one ending at 201 is reported. A scroll area is reported as such
    // whether or not it clips, and gives one fault, not two.
    for (QQuickItem* up = shownBy->parentItem(); up != nullptr; up = up->parentItem()) {
        const QRectF inside = shownBy->mapRectToItem(up, shown);
        const QRectF bounds(-slack, -slack, up->width() + 2 * slack, up->height() + 2 * slack);
        if (up->inherits("QQuickFlickable") && !bounds.contains(inside)) {
            faults.push_back(name + " is out of view of a scroll area: " + rectText(inside) + " in " +
                             rectText(bounds));
        } else if (up->clip() && !bounds.contains(inside)) {
            faults.push_back(name + "'s ring is cut by " + focusName(*up).toStdString() + ": " +
                             rectText(inside) + " in " + rectText(bounds));
        }
    }
    if (ring != nullptr) {
        auto* border = ring->property("border").value<QObject*>();
        const qreal line = border != nullptr ? border->property("width").toReal() : 0;
        const QRectF clear = QRectF(0, 0, ring->width(), ring->height()).adjusted(line, line, -line, -line);
        std::vector<QQuickItem*> ink;
        if (auto* content = control->property("contentItem").value<QQuickItem*>()) {
            collectInk(content, ink);
        }
        for (QQuickItem* piece : ink) {
            // Uses the drawn part of the piece, mapped to the ring's coordinates, so empty room
            // around a picture does not count as crossing.
            const QRectF at = piece->mapRectToItem(ring, inkRect(*piece));
            if (!clear.adjusted(-slack, -slack, slack, slack).contains(at)) {
                faults.push_back(name + "'s ring crosses " + focusName(*piece).toStdString() + " \"" +
                                 piece->property("text").toString().toStdString() + "\": " + rectText(at) +
                                 " outside " + rectText(clear));
            }
        }
    }
    return faults;
}

// Presses Tab and checks each stop until focus returns to the first one. With three stops that
// takes four presses and three checks. The walk begins after the item focused at the call, not at
// it. `limit` ends a walk that never comes back to its first stop; reaching it adds no fault.
std::vector<std::string> tabWalkFaults(QQuickWindow& window, int limit) {
    std::vector<std::string> faults;
    QQuickItem* first = nullptr;
    for (int press = 0; press < limit; ++press) {
        QTest::keyClick(&window, Qt::Key_Tab);
        QQuickItem* focused = window.activeFocusItem();
        if (focused == nullptr || (first != nullptr && focused == first)) {
            break;
        }
        if (first == nullptr) {
            first = focused;
        }
        const std::vector<std::string> found = focusFaults(window);
        faults.insert(faults.end(), found.begin(), found.end());
    }
    return faults;
}

namespace {

/// An item's name in a fault: its own, or its class and the nearest name around it.
std::string faultName(const QQuickItem& item) {
    // An unnamed text "Save" inside an item named "saveButton" reads: QQuickText in saveButton
    // "Save".
    std::string name = focusName(item).toStdString();
    if (item.objectName().isEmpty()) {
        for (const QQuickItem* up = item.parentItem(); up != nullptr; up = up->parentItem()) {
            if (!up->objectName().isEmpty()) {
                name += " in " + up->objectName().toStdString();
                break;
            }
        }
    }
    const QString text = item.property("text").toString();
    return text.isEmpty() ? name : name + " \"" + LineBreaks::plain(text).toStdString() + "\"";
}

/// Checks `item` and what it holds against the span from `left` to `right` (scene x) that shows them.
void collectSideways(QQuickItem* item, qreal left, qreal right, std::vector<std::string>& faults) {
    // A hidden or fully transparent item is passed over with all it holds. Focus rings are left
    // out here because focusFaults() judges them.
    if (!item->isVisible() || item->opacity() == 0 || item->objectName() == QLatin1String("focusRing")) {
        return;
    }
    constexpr qreal slack = 0.5;
    // Measured in scene coordinates because `left` and `right` are scene positions, whatever the
    // depth of the item.
    QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    // A text draws its lines from its left edge; a word too long for its width runs past it.
    if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit")) {
        // A text 80 wide at x 10 whose lines are 120 wide is judged as 10 to 130, so it is a fault
        // where only 100 is shown.
        box.setWidth(std::max(box.width(), item->property("contentWidth").toReal()));
    }
    // A scroll area's content item is as wide as its content, which the area itself is checked for.
    QQuickItem* above = item->parentItem();
    const bool scrolledContent = above != nullptr && above->inherits("QQuickFlickable") &&
                                 above->property("contentItem").value<QQuickItem*>() == item;
    // A bare item with nothing in it (a spacer, a list's highlight) shows nothing.
    const bool bare =
        std::strcmp(item->metaObject()->className(), "QQuickItem") == 0 && item->childItems().isEmpty();
    const bool takesRoom = item->width() > 0 && item->height() > 0 && !scrolledContent && !bare;
    // The children are still visited after a fault, so one overflow can be reported for an item
    // and again for what it contains.
    if (takesRoom && (box.left() < left - slack || box.right() > right + slack)) {
        faults.push_back(faultName(*item) + " spans x " + std::to_string(int(std::floor(box.left()))) +
                         " to " + std::to_string(int(std::ceil(box.right()))) + " where " +
                         std::to_string(int(std::floor(left))) + " to " +
                         std::to_string(int(std::ceil(right))) + " shows");
    }
    // The overflow of a scroll area is reported here, on the area, because its content item is
    // exempt from the test above.
    if (item->inherits("QQuickFlickable") &&
        item->property("contentWidth").toReal() > item->width() + slack) {
        faults.push_back(faultName(*item) + " scrolls sideways: its content is " +
                         std::to_string(item->property("contentWidth").toInt()) + " wide in " +
                         std::to_string(int(item->width())));
    }
    // What clips, scrolls or lays out its items holds them within its sides.
    if (item->clip() || item->inherits("QQuickFlickable") || item->inherits("QQuickLayout") ||
        item->inherits("QQuickBasePositioner")) {
        // The span can only narrow on the way down: with 0 to 400 showing, a scroll area at x 20
        // and 300 wide leaves 20 to 320 for its children. The right side comes from the item's own
        // width, not from `box`, which may have been widened for a text. Both values are copies,
        // so siblings keep the outer span.
        left = std::max(left, box.left());
        right = std::min(right, box.left() + item->width());
    }
    for (QQuickItem* child : item->childItems()) {
        collectSideways(child, left, right, faults);
    }
}

// A wrapped text that needs two lines, 34 high, in an item 17 high is reported; up to half a pixel
// too little is accepted. A text of height 0 takes no room and is left out, though its children
// are still visited.
void collectShortTexts(QQuickItem* item, std::vector<std::string>& faults) {
    if (!item->isVisible()) {
        return;
    }
    if (item->inherits("QQuickText") && item->height() > 0 && item->implicitHeight() > item->height() + 0.5) {
        faults.push_back(faultName(*item) + " is " + std::to_string(int(item->height())) +
                         " high for lines " + std::to_string(int(std::ceil(item->implicitHeight()))) +
                         " high");
    }
    for (QQuickItem* child : item->childItems()) {
        collectShortTexts(child, faults);
    }
}

} // namespace

std::vector<std::string> sidewaysFaults(QQuickWindow& window) {
    (void)QQuickTest::qWaitForPolish(&window);
    QCoreApplication::processEvents();
    std::vector<std::string> faults;
    // The outermost span is the window's full width, from scene x 0.
    collectSideways(window.contentItem(), 0, window.width(), faults);
    return faults;
}

std::vector<std::string> shortTextFaults(QQuickWindow& window) {
    (void)QQuickTest::qWaitForPolish(&window);
    QCoreApplication::processEvents();
    std::vector<std::string> faults;
    collectShortTexts(window.contentItem(), faults);
    return faults;
}

// Gives the WCAG contrast ratio, from 1 for equal colours to 21 for black on white: (1 + 0.05) /
// (0 + 0.05). The order of the arguments does not matter, and the added 0.05 keeps the divisor
// above zero. Alpha is ignored, so a translucent colour has to go through shownOver() first.
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& color) {
        const auto channel = [](double value) {
            // Undoes the sRGB curve, since the weights below apply to linear light.
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
               0.0722 * channel(color.blueF());
    };
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// Blends a colour as it appears once its own alpha and the opacity of the item and its ancestors
// are applied. Opaque black in an item of opacity 0.5 under a parent of 0.8 has alpha 0.4, so over
// white each channel becomes 0 × 0.4 + 1 × 0.6 = 0.6. `behind` is taken as opaque, and the result
// is opaque too, ready for contrast().
QColor shownOver(const QQuickItem& item, const QColor& color, const QColor& behind) {
    double alpha = color.alphaF();
    for (const QQuickItem* at = &item; at != nullptr; at = at->parentItem()) {
        alpha *= at->opacity();
    }
    const auto mix = [alpha](double top, double bottom) { return top * alpha + bottom * (1 - alpha); };
    return QColor::fromRgbF(float(mix(color.redF(), behind.redF())),
                            float(mix(color.greenF(), behind.greenF())),
                            float(mix(color.blueF(), behind.blueF())));
}

} // namespace quorvel::desktoptests
