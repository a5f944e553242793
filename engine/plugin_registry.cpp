/*
 * Gives a plugin its engine handles: the process-wide messenger, and the controller's window and
 * QML engine, which are nullptr when the registrar has no controller.
 */
#include "plugin_registry.h"

#include "engine_view_controller.h"

namespace velcarion {

PluginRegistrar::PluginRegistrar(QString pluginClassName, EngineViewController *controller)
    : m_pluginClassName(std::move(pluginClassName)), m_controller(controller)
{
}

BinaryMessenger &PluginRegistrar::messenger() const { return BinaryMessenger::instance(); }

QQuickWindow *PluginRegistrar::window() const { return m_controller ? m_controller->window() : nullptr; }

QQmlEngine *PluginRegistrar::engine() const { return m_controller ? m_controller->engine() : nullptr; }

} // namespace velcarion
