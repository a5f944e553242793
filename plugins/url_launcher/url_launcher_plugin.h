#pragma once
// Native side of the URL-opening channel. Methods: "canLaunch" {url} -> bool, "launch" {url} -> bool.
// Only valid http and https addresses are accepted: the addresses come from the network, and any
// other scheme (file:, a custom handler) could start local programs or open local files.

#include <QString>
#include <QUrl>

#include <functional>

namespace velcarion {

class PluginRegistrar;

class UrlLauncherPlugin {
public:
    static constexpr const char *className = "UrlLauncherPlugin";
    static void registerWithRegistrar(PluginRegistrar *registrar);

    // An absolute http or https address with a host.
    static bool isWebAddress(const QUrl &url);

    // Test seam: replaces the desktop's browser (QDesktopServices::openUrl); nullptr restores it.
    using Opener = std::function<bool(const QUrl &url)>;
    static void setOpenerForTesting(Opener opener);
};

} // namespace velcarion
