#include "plugins/preferences/preferences_plugin.h"

#include "engine/channel_names.h"
#include "engine/plugin_registry.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QVariantMap>

#include <memory>

namespace velcarion {

namespace {
void answerWrite(QSettings &settings, const MethodResult &result)
{
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        result.error(QStringLiteral("write-failed"),
                     QStringLiteral("The preferences file could not be written: %1").arg(settings.fileName()));
        return;
    }
    result.success(true);
}
} // namespace

QString PreferencesPlugin::defaultFilePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(folder).filePath(QStringLiteral(VELCARION_APP_IDENTIFIER ".ini"));
}

void PreferencesPlugin::registerWithRegistrar(PluginRegistrar *registrar)
{
    registerWithRegistrar(registrar, defaultFilePath());
}

void PreferencesPlugin::registerWithRegistrar(PluginRegistrar *, const QString &filePath) { install(filePath); }

void PreferencesPlugin::install(const QString &filePath)
{
    auto settings = std::make_shared<QSettings>(filePath, QSettings::IniFormat);
    BinaryMessenger::instance().setHandler(
        QString::fromLatin1(channels::preferences),
        [settings](const QString &method, const QVariant &arguments, const MethodResult &result) {
            const QVariantMap args = arguments.toMap();
            const QString key = args.value(QStringLiteral("key")).toString();
            if (method == QLatin1String("getAll")) {
                const QString prefix = args.value(QStringLiteral("prefix")).toString();
                QVariantMap entries;
                for (const QString &k : settings->allKeys()) {
                    if (!k.startsWith(prefix))
                        continue;
                    const QVariant value = settings->value(k);
                    if (value.typeId() == QMetaType::QString)
                        entries.insert(k, value);
                }
                result.success(entries);
            } else if (method == QLatin1String("getString")) {
                const QVariant value = settings->value(key);
                result.success(value.typeId() == QMetaType::QString ? value : QVariant());
            } else if (method == QLatin1String("setString") || method == QLatin1String("remove")) {
                // An empty key would name the whole file (QSettings::remove("") clears everything).
                if (key.isEmpty()) {
                    result.error(QStringLiteral("bad-arguments"), QStringLiteral("An entry needs a key"));
                    return;
                }
                if (method == QLatin1String("remove")) {
                    settings->remove(key);
                    answerWrite(*settings, result);
                    return;
                }
                settings->setValue(key, args.value(QStringLiteral("value")).toString());
                answerWrite(*settings, result);
            } else {
                result.notImplemented();
            }
        });
}

} // namespace velcarion
