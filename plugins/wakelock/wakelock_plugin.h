#pragma once
// The display-wake channel: "toggle" {enable} keeps the display awake (org.freedesktop.ScreenSaver
// Inhibit on the session bus) or lets it sleep again (UnInhibit); "isEnabled" -> bool. Without a
// session bus it only logs and answers success: the display then follows its own settings.

#include <QString>

namespace velcarion {

class PluginRegistrar;

class WakelockPlugin {
public:
    static constexpr const char *className = "WakelockPlugin";
    static void registerWithRegistrar(PluginRegistrar *registrar);
    // The D-Bus service asked; tests point it at their own stand-in.
    static void setServiceName(const QString &service);
};

} // namespace velcarion
