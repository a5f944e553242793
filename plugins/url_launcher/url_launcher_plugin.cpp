/*
 * Answers the URL-launcher channel: "canLaunch" reports whether the "url" argument is an absolute
 * http or https address with a host, and "launch" opens only such an address, through the test
 * opener when one is set, else through the desktop. Any other method is answered as not
 * implemented.
 */
#include "url_launcher_plugin.h"

#include "engine/channel_names.h"
#include "engine/plugin_registry.h"

#include <QDebug>
#include <QDesktopServices>
#include <QVariantMap>

namespace velcarion {

namespace {

// A function-local static, made on first use and shared by every handler call and by
// setOpenerForTesting.
UrlLauncherPlugin::Opener &opener()
{
    static UrlLauncherPlugin::Opener value;
    return value;
}

QUrl urlArgument(const QVariant &arguments)
{
    // StrictMode makes a malformed address invalid, so isWebAddress refuses it. A missing "url"
    // gives an address with no scheme, which is also refused.
    return QUrl(arguments.toMap().value(QStringLiteral("url")).toString(), QUrl::StrictMode);
}

} // namespace

bool UrlLauncherPlugin::isWebAddress(const QUrl &url)
{
    // The host check refuses "http:foo", which has the right scheme but no host.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

void UrlLauncherPlugin::setOpenerForTesting(Opener value) { opener() = std::move(value); }

void UrlLauncherPlugin::registerWithRegistrar(PluginRegistrar *registrar)
{
    registrar->messenger().setHandler(
        channels::urlLauncher, [](const QString &method, const QVariant &arguments, const MethodResult &result) {
            if (method == QLatin1String("canLaunch")) {
                result.success(isWebAddress(urlArgument(arguments)));
            } else if (method == QLatin1String("launch")) {
                QUrl url = urlArgument(arguments);
                if (!isWebAddress(url)) {
                    qDebug().noquote() << "[UrlLauncherPlugin] Refused to open an address that is not http or https";
                    result.success(false);
                    return;
                }
                // An empty opener (never set, or reset with nullptr) falls through to
                // QDesktopServices::openUrl. Either way, its boolean is the answer.
                result.success(opener() ? opener()(url) : QDesktopServices::openUrl(url));
            } else {
                result.notImplemented();
            }
        });
}

} // namespace velcarion
