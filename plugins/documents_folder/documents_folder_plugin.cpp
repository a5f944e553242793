/*
 * Answers the documents folder and the application-support folder on the documents-folder channel.
 * Each is answered as a path text, or as a null variant when Qt reports no writable location.
 */
#include "plugins/documents_folder/documents_folder_plugin.h"

#include "engine/channel_names.h"
#include "engine/plugin_registry.h"

#include <QDir>
#include <QStandardPaths>

namespace velcarion {

namespace {
QVariant documentsPath()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // An empty location from QStandardPaths becomes null instead of an empty text.
    return path.isEmpty() ? QVariant() : QVariant(path);
}

QVariant applicationSupportPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    // The support folder is the generic data location joined with the identifier fixed at build
    // time. mkpath creates it along with any missing parents and also succeeds when it already
    // exists; a failure yields null.
    const QString path = QDir(base).filePath(QStringLiteral(VELCARION_APP_IDENTIFIER));
    // Like the system's own application-support folder, it exists once it is handed out.
    if (!QDir().mkpath(path))
        return {};
    return path;
}
} // namespace

void DocumentsFolderPlugin::registerWithRegistrar(PluginRegistrar *) { install(); }

void DocumentsFolderPlugin::install()
{
    BinaryMessenger::instance().setHandler(QString::fromLatin1(channels::documentsFolder),
                                      [](const QString &method, const QVariant &, const MethodResult &result) {
                                          if (method == QLatin1String("getDocumentsPath"))
                                              result.success(documentsPath());
                                          else if (method == QLatin1String("getApplicationSupportPath"))
                                              result.success(applicationSupportPath());
                                          else
                                              result.notImplemented();
                                      });
}

} // namespace velcarion
