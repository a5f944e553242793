/*
 * Answers the package-information channel's one method, "getAll", with a map of the application's
 * name, identifier, version and build number; the identifier and version come from build-time
 * macros.
 */
#include "plugins/package_info/package_info_plugin.h"

#include "engine/channel_names.h"
#include "engine/plugin_registry.h"

#include <QCoreApplication>
#include <QVariantMap>

namespace velcarion {

void PackageInfoPlugin::registerWithRegistrar(PluginRegistrar *) { install(); }

void PackageInfoPlugin::install()
{
    BinaryMessenger::instance().setHandler(
        QString::fromLatin1(channels::packageInfo), [](const QString &method, const QVariant &, const MethodResult &result) {
            // Any other method name is reported as not implemented, so the caller gets no map.
            if (method != QLatin1String("getAll")) {
                result.notImplemented();
                return;
            }
            QVariantMap info;
            info.insert(QStringLiteral("appName"), QStringLiteral("Velcarion"));
            info.insert(QStringLiteral("packageName"), QStringLiteral(VELCARION_APP_IDENTIFIER));
            info.insert(QStringLiteral("version"), QStringLiteral(VELCARION_VERSION));
            // The build number stays "1" whatever the version.
            info.insert(QStringLiteral("buildNumber"), QStringLiteral("1"));
            result.success(info);
        });
}

} // namespace velcarion
