#pragma once
// The engine's view controller: owns the QML engine and the view (the item the application's root
// goes into), loads the application library and runs its entry, answers the system channels and is
// the plugin registry.

#include "plugin_registry.h"
#include "task.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QQuickItem>
#include <QQuickWindow>

#include <atomic>
#include <memory>

class QLibrary;
class QQmlComponent;
class QQmlEngine;

namespace velcarion {

// Where the application library is and what its entry is called.
struct EngineProject {
    QString libraryPath;
    QString entrySymbol = QStringLiteral("velcarion_app_main");
    // The library beside the program (bin/libApp.so).
    static EngineProject defaultProject();
};

class EngineViewController : public QObject, public PluginRegistry {
    Q_OBJECT
public:
    // Creates the QML engine and the view and, in a later turn of the event loop (after the host has
    // registered its plugins), loads the application library and runs its entry.
    explicit EngineViewController(EngineProject project = EngineProject::defaultProject(), QObject *parent = nullptr);
    ~EngineViewController() override;

    // The controller the application library talks to (the latest one created), or nullptr.
    static EngineViewController *current();

    QQmlEngine *engine() const { return m_engine.get(); }
    // The view: a plain item that fills the window's content and holds the application's root.
    QQuickItem *view() const { return m_view; }
    QQuickWindow *window() const { return m_window; }

    // Makes the view the window's content. Like any content view it brings its preferred size:
    // the window is resized to it (the host restores its own frame afterwards).
    void attachToWindow(QQuickWindow *window);
    static constexpr int preferredWidth = 800;
    static constexpr int preferredHeight = 600;

    // The application's root: created from url with the engine and placed in the view. Raises when
    // the component cannot be created.
    QQuickItem *mountRoot(const QUrl &url);
    QQuickItem *rootItem() const { return m_root; }

    // Completes once the window has presented a frame after the root was mounted (at once when there
    // is no window to draw in).
    Task<void> firstFrame();
    bool firstFrameDrawn() const { return m_firstFrameDrawn; }

    // The entry tells the engine how it ended ("" when it mounted the root).
    void reportEntryFinished(const QString &error);
    bool entryFinished() const { return m_entryFinished; }
    QString entryError() const { return m_entryError; }

    PluginRegistrar *registrarForPlugin(const QString &pluginClassName) override;
    // The plugin class names in the order their registrars were asked for.
    QStringList registrarRequests() const { return m_registrarOrder; }

    QString lifecycleState() const { return m_lifecycleState; }

signals:
    void rootMounted();
    void entryDone(const QString &error);
    void frameDrawn();

private:
    void runEntry();
    void handleSystemCall(const QString &method, const QVariant &arguments, const MethodResult &result);
    void setLifecycleState(const QString &state);
    // The application's state, "paused" while the window is minimized.
    QString currentLifecycleState() const;
    void fitViewToWindow();

    EngineProject m_project;
    std::unique_ptr<QQmlEngine> m_engine;
    QPointer<QQuickItem> m_view;
    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_root;
    std::unique_ptr<QLibrary> m_library;
    QHash<QString, PluginRegistrar *> m_registrars;
    QStringList m_registrarOrder;
    bool m_firstFrameDrawn = false;
    std::atomic_bool m_rootSynced = false; // set on the render thread
    bool m_entryFinished = false;
    QString m_entryError;
    QString m_lifecycleState;
    Qt::WindowStates m_statesBeforeFullScreen;
};

} // namespace velcarion
