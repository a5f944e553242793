#pragma once
// What the tests of the application as the host runs it share: the backend client pointed at the
// loopback test server, preferences of the test's own and the documents folder answered by the test.

#include "support/platform_paths.h"
#include "support/test_preferences.h"
#include "support/test_server.h"

#include "core/settings.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"

#include <QDir>
#include <QTemporaryDir>

namespace velcarion::test {

// The platform is the server; the preferences file (with that device fingerprint) lives in dir.
inline void useTestPlatform(const TestServer &server, const QTemporaryDir &dir, const QString &fingerprint)
{
    SettingsValues values = Settings::get();
    values.platformBaseUrl = server.base();
    Settings::override(values);
    installTestPreferences(dir, fingerprint);
}

// The documents folder: dir's "Documents", or a failure when it is not available.
inline void useDocumentsFolder(const QTemporaryDir &dir, bool available)
{
    const QString documents = dir.filePath("Documents");
    QDir().mkpath(documents);
    BinaryMessenger::instance().setHandler(
        QString::fromLatin1(channels::documentsFolder),
        [documents, available](const QString &method, const QVariant &, const MethodResult &result) {
            if (!available)
                result.error(QStringLiteral("no_documents"), QStringLiteral("The documents folder is not available"));
            else if (method == QLatin1String("getDocumentsPath"))
                result.success(documents);
            else
                result.notImplemented();
        });
}

} // namespace velcarion::test
