// The one QML engine of the application, with the Quorvel.Desktop module loaded.
#include "QuorvelDesktop/Views/DesktopEngine.h"

#include "QuorvelDesktop/Views/DesktopImages.h"
#include "QuorvelDesktop/Views/PushButtonKeys.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickStyle>
#include <QTimer>

#include <stdexcept>

// Written by qmltyperegistrar for the module; calling it links the module's types into the program.
void qml_register_types_Quorvel_Desktop();

namespace quorvel {

namespace {

/// The answer to a request for any address but qrc: and file: — it fails at once, nothing is fetched.
class RefusedReply final : public QNetworkReply {
public:
    RefusedReply(const QNetworkRequest& request, QNetworkAccessManager::Operation operation, QObject* parent)
        : QNetworkReply(parent) {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        setOpenMode(QIODevice::ReadOnly);
        setError(ContentAccessDenied, QStringLiteral("Quorvel loads nothing from the network"));
        // The caller can connect to the reply only once it has been returned, so signals sent from
        // the constructor would be lost. The zero timer sends them from the event loop, and with
        // `this` as its context it does not fire if the reply is deleted first.
        QTimer::singleShot(0, this, [this] {
            emit errorOccurred(ContentAccessDenied);
            setFinished(true);
            emit finished();
        });
    }
    // Nothing is under way that could be stopped, but the base class requires an override.
    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

class LocalOnlyAccessManager final : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoing) override {
        // QUrl keeps schemes in lower case, so an exact comparison also covers "QRC:" or "File:".
        const QString scheme = request.url().scheme();
        if (scheme == QLatin1String("qrc") || scheme == QLatin1String("file")) {
            return QNetworkAccessManager::createRequest(operation, request, outgoing);
        }
        // The manager is the reply's parent, so a reply nobody deletes goes with it.
        return new RefusedReply(request, operation, this);
    }
};

class LocalOnlyFactory final : public QQmlNetworkAccessManagerFactory {
public:
    // QML may ask for managers from more than one thread; the factory holds no state, and each
    // call makes a new manager owned by `parent`.
    QNetworkAccessManager* create(QObject* parent) override { return new LocalOnlyAccessManager(parent); }
};

} // namespace

DesktopEngine::DesktopEngine() {
    // Runs once per process, however many engines are made. The style has to be set before any QML
    // that uses the Controls is loaded.
    static const bool registered = [] {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        qml_register_types_Quorvel_Desktop();
        return true;
    }();
    (void)registered;
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The engine does not take ownership of the factory, so it is static and outlives every
    // engine.
    static LocalOnlyFactory factory;
    engine_->setNetworkAccessManagerFactory(&factory);
    // The engine owns the image provider and deletes it, hence the bare `new`.
    engine_->addImageProvider(QStringLiteral("quorvel"), new DesktopImageProvider);
    pushButtonKeys_ = std::make_unique<PushButtonKeys>();
    // A filter on the application object sees the events of all windows. Qt drops it when
    // `pushButtonKeys_` is destroyed.
    QCoreApplication::instance()->installEventFilter(pushButtonKeys_.get());
}

// Defined here because the header only forward-declares the types its `unique_ptr` members delete.
DesktopEngine::~DesktopEngine() = default;

QObject* DesktopEngine::create(QQmlEngine& engine, const QString& file, const QVariantMap& properties) {
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(moduleUrlPrefix()) + file));
    // A component that did not load and a creation that failed both leave null, and both end in
    // the exception below.
    QObject* root = component.isReady() ? component.createWithInitialProperties(properties) : nullptr;
    if (root == nullptr) {
        throw std::runtime_error("could not load " + file.toStdString() + ": " +
                                 component.errorString().toStdString());
    }
    // Keeps the QML garbage collector from deleting an object whose lifetime is the caller's.
    QQmlEngine::setObjectOwnership(root, QQmlEngine::CppOwnership);
    return root;
}

} // namespace quorvel
