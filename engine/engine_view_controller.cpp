/*
 * Hosts the application in a desktop window. The controller owns a QML engine and a bare view
 * item. On an event-loop turn after construction it loads the application library and calls its
 * entry symbol; the entry mounts a root through mountRoot and reports its end through
 * reportEntryFinished. attachToWindow puts the view in a window, keeps it sized to that window and
 * watches frames, so firstFrame can wait for the first frame drawn with the root in place. The
 * controller also answers the platform channel (fullscreen, close) and sends lifecycle states,
 * derived from the application and window states, over the lifecycle channel.
 */
#include "engine_view_controller.h"

#include "channel_names.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QLibrary>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace velcarion {

namespace {
// A function-local static, so the slot exists before any controller does; it holds the latest
// controller constructed.
EngineViewController *&currentController()
{
    static EngineViewController *controller = nullptr;
    return controller;
}

QString stateName(Qt::ApplicationState state)
{
    // Maps Qt states to lifecycle names; any value outside these four falls through to "detached".
    switch (state) {
    case Qt::ApplicationActive:
        return QStringLiteral("resumed");
    case Qt::ApplicationInactive:
        return QStringLiteral("inactive");
    case Qt::ApplicationHidden:
        return QStringLiteral("hidden");
    case Qt::ApplicationSuspended:
        return QStringLiteral("paused");
    }
    return QStringLiteral("detached");
}
} // namespace

EngineProject EngineProject::defaultProject()
{
    EngineProject project;
    // Resolved against the program's folder rather than the working directory.
    project.libraryPath = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libApp.so"));
    return project;
}

EngineViewController::EngineViewController(EngineProject project, QObject *parent)
    : QObject(parent), m_project(std::move(project)), m_engine(std::make_unique<QQmlEngine>())
{
    // A newer controller replaces an older one here; the older one's destructor then leaves the
    // pointer alone.
    currentController() = this;
    // The application's views live in the library's resources under qrc:/<Module>/.
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    // Qt 6.4 looks up the type behind "Accessible.name" once, the first time an assistive tool asks
    // for a name, and keeps the answer: asked before any QML has imported QtQuick (a screen reader
    // already running when the window opens), it keeps "none" and every item stays nameless.
    // Importing QtQuick now registers the type before the window can be asked.
    QQmlComponent(m_engine.get()).setData("import QtQuick\nQtObject {}", QUrl());
    // Created without a parent; the destructor deletes it explicitly.
    m_view = new QQuickItem();
    m_view->setObjectName(QStringLiteral("engineView"));

    // The handler captures this. The destructor removes it only while this is still the current
    // controller.
    MethodChannel(QString::fromLatin1(channels::platform))
        .setMethodCallHandler([this](const QString &method, const QVariant &arguments, const MethodResult &result) {
            handleSystemCall(method, arguments, result);
        });

    // Only a QGuiApplication has states to follow; under a plain QCoreApplication the lifecycle
    // state stays empty.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_lifecycleState = currentLifecycleState();
        connect(qApp, &QGuiApplication::applicationStateChanged, this,
                [this] { setLifecycleState(currentLifecycleState()); });
    }

    // Plugins are registered right after creation; the entry runs once they are.
    QMetaObject::invokeMethod(this, &EngineViewController::runEntry, Qt::QueuedConnection);
}

EngineViewController::~EngineViewController()
{
    // When an older controller is destroyed after a newer one was made, the newer one's pointer
    // and platform handler stay in place.
    if (currentController() == this) {
        currentController() = nullptr;
        MethodChannel(QString::fromLatin1(channels::platform)).setMethodCallHandler(nullptr);
    }
    // The root goes before the view that parents it. QPointer reads null for anything already
    // deleted, so neither is deleted twice.
    delete m_root.data();
    delete m_view.data();
    // The registrars are owned here.
    qDeleteAll(m_registrars);
}

EngineViewController *EngineViewController::current() { return currentController(); }

void EngineViewController::attachToWindow(QQuickWindow *window)
{
    m_window = window;
    // The view becomes a child of the content item so it is drawn in the window; its size is set
    // by fitViewToWindow.
    m_view->setParentItem(window->contentItem());
    window->resize(preferredWidth, preferredHeight);
    // On the desktop a minimized window is the application gone to the background.
    connect(window, &QWindow::windowStateChanged, this, [this] { setLifecycleState(currentLifecycleState()); });
    connect(window, &QQuickWindow::widthChanged, this, &EngineViewController::fitViewToWindow);
    connect(window, &QQuickWindow::heightChanged, this, &EngineViewController::fitViewToWindow);
    // A frame counts once its scene was synchronised with the root in place (the GUI thread is
    // blocked during synchronisation, so reading m_root there is safe).
    connect(
        window, &QQuickWindow::beforeSynchronizing, this, [this] { if (m_root) m_rootSynced = true; },
        Qt::DirectConnection);
    // frameDrawn is emitted only for the first swap that follows a synchronisation with a root in
    // place, never again afterwards.
    connect(window, &QQuickWindow::frameSwapped, this, [this] {
        if (m_rootSynced && !m_firstFrameDrawn) {
            m_firstFrameDrawn = true;
            emit frameDrawn();
        }
    });
    // The resize above happened before the size connections existed, so the view is fitted here
    // once.
    fitViewToWindow();
}

void EngineViewController::fitViewToWindow()
{
    // Before attachToWindow there is no window to fit to.
    if (!m_window)
        return;
    m_view->setSize(QSizeF(m_window->width(), m_window->height()));
    if (m_root)
        m_root->setSize(m_view->size());
}

QQuickItem *EngineViewController::mountRoot(const QUrl &url)
{
    // create returns null or a non-item on failure; in either case the object is deleted and the
    // component's errors are raised as an exception.
    QQmlComponent component(m_engine.get(), url);
    QObject *created = component.create();
    auto *item = qobject_cast<QQuickItem *>(created);
    if (!item) {
        delete created;
        throw std::runtime_error(("The root view could not be created: " + component.errorString()).toStdString());
    }
    // An earlier root is destroyed before the new one takes its place.
    delete m_root.data();
    m_root = item;
    item->setParentItem(m_view);
    // setParentItem puts the item in the scene; setParent makes the view own it, so it is deleted
    // along with the view.
    item->setParent(m_view);
    item->setSize(m_view->size());
    // Asks for a frame, so a synchronisation with the new root happens and frameDrawn can follow.
    if (m_window)
        m_window->requestUpdate();
    emit rootMounted();
    return item;
}

Task<void> EngineViewController::firstFrame()
{
    // Without a visible window no frame would come, so it completes at once; it also completes at
    // once once the first frame has been drawn.
    if (m_firstFrameDrawn || !m_window || !m_window->isVisible())
        co_return;
    co_await awaitSignal(this, &EngineViewController::frameDrawn);
}

void EngineViewController::reportEntryFinished(const QString &error)
{
    m_entryFinished = true;
    m_entryError = error;
    emit entryDone(error);
}

PluginRegistrar *EngineViewController::registrarForPlugin(const QString &pluginClassName)
{
    // Every request is recorded, repeats included, while a registrar is created only once per
    // class name.
    m_registrarOrder.append(pluginClassName);
    auto it = m_registrars.constFind(pluginClassName);
    if (it != m_registrars.constEnd())
        return *it;
    auto *registrar = new PluginRegistrar(pluginClassName, this);
    m_registrars.insert(pluginClassName, registrar);
    return registrar;
}

void EngineViewController::runEntry()
{
    m_library = std::make_unique<QLibrary>(m_project.libraryPath);
    // Each failure is reported through reportEntryFinished, so entryDone fires even when the entry
    // cannot run.
    if (!m_library->load()) {
        qWarning() << "[EngineViewController] The application library could not be loaded:" << m_library->errorString();
        reportEntryFinished(m_library->errorString());
        return;
    }
    using Entry = void (*)();
    // The symbol is looked up by its Latin-1 name and called with no arguments.
    auto entry = reinterpret_cast<Entry>(m_library->resolve(m_project.entrySymbol.toLatin1().constData()));
    if (!entry) {
        qWarning() << "[EngineViewController] The application library has no entry" << m_project.entrySymbol;
        reportEntryFinished(QStringLiteral("missing entry"));
        return;
    }
    // An entry that runs reports its own end through reportEntryFinished.
    entry();
}

void EngineViewController::handleSystemCall(const QString &method, const QVariant &arguments,
                                            const MethodResult &result)
{
    if (method == QLatin1String("setPreferredOrientations")) {
        // A desktop window has no orientation: accepted, nothing to do.
        result.success();
    } else if (method == QLatin1String("setEnabledSystemUIMode")) {
        // The mode arrives either as a map with a "mode" key or as a bare string.
        const QString mode = arguments.typeId() == QMetaType::QVariantMap ? arguments.toMap().value("mode").toString()
                                                                          : arguments.toString();
        if (mode == QLatin1String("immersive") || mode == QLatin1String("immersiveSticky")
            || mode == QLatin1String("leanBack")) {
            // The states are saved only when the window is not already fullscreen, so a repeated
            // immersive call cannot overwrite them with the fullscreen state.
            if (m_window && !(m_window->windowStates() & Qt::WindowFullScreen)) {
                m_statesBeforeFullScreen = m_window->windowStates();
                m_window->showFullScreen();
            }
        } else if (mode == QLatin1String("edgeToEdge") || mode == QLatin1String("manual")) {
            // Back to the window the user had (maximized stays maximized); a window that is not
            // in fullscreen is left as it is.
            if (m_window && (m_window->windowStates() & Qt::WindowFullScreen)) {
                // For example, a maximized window that goes immersive and then back to edgeToEdge
                // is maximized again.
                if (m_statesBeforeFullScreen & Qt::WindowMaximized)
                    m_window->showMaximized();
                else
                    m_window->showNormal();
            }
        } else {
            // Returns early, so the result is answered once, with the error.
            result.error(QStringLiteral("bad-arguments"), QStringLiteral("Unknown system UI mode: %1").arg(mode));
            return;
        }
        result.success();
    } else if (method == QLatin1String("closeApplication")) {
        if (m_window)
            m_window->close();
        result.success();
    } else {
        // Any other method name is answered as not implemented.
        result.notImplemented();
    }
}

QString EngineViewController::currentLifecycleState() const
{
    // A minimized window gives "paused" whatever the application state is.
    if (m_window && (m_window->windowStates() & Qt::WindowMinimized))
        return QStringLiteral("paused");
    return stateName(qGuiApp->applicationState());
}

void EngineViewController::setLifecycleState(const QString &state)
{
    // A repeated state is dropped, so each change is sent once.
    if (state == m_lifecycleState)
        return;
    m_lifecycleState = state;
    const QString channel = QString::fromLatin1(channels::lifecycle);
    // Sent only when a handler is installed on the lifecycle channel; its reply and any error are
    // ignored.
    if (BinaryMessenger::instance().hasHandler(channel))
        BinaryMessenger::instance().send(channel, QStringLiteral("stateChanged"), state,
                                         [](std::exception_ptr, QVariant) {});
}

} // namespace velcarion
