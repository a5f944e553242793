#pragma once
// The plugin registry: hands each native plugin a registrar, asked for under the plugin's class name.

#include "method_channel.h"

#include <QString>

class QQmlEngine;
class QQuickWindow;

namespace velcarion {

class EngineViewController;

// A plugin's handle to the engine: the messenger for its channels, the window it may render into,
// and the QML engine (texture providers, image providers).
class PluginRegistrar {
public:
    PluginRegistrar(QString pluginClassName, EngineViewController *controller);
    const QString &pluginClassName() const { return m_pluginClassName; }
    BinaryMessenger &messenger() const;
    QQuickWindow *window() const;
    QQmlEngine *engine() const;
    EngineViewController *controller() const { return m_controller; }

private:
    QString m_pluginClassName;
    EngineViewController *m_controller;
};

class PluginRegistry {
public:
    virtual ~PluginRegistry() = default;
    // The registrar for the plugin of that class name; the same one when asked twice.
    virtual PluginRegistrar *registrarForPlugin(const QString &pluginClassName) = 0;
};

} // namespace velcarion
