#pragma once
// A preferences file of the test's own, installed as the app's store, holding only a fixed device
// fingerprint. The device query gets no handler, so that fingerprint is the device's.

#include "engine/channel_names.h"
#include "engine/method_channel.h"
#include "plugins/preferences/preferences_plugin.h"

#include <QSettings>
#include <QTemporaryDir>

namespace velcarion::test {

// Returns the file's path (inside dir).
inline QString installTestPreferences(const QTemporaryDir &dir, const QString &fingerprint)
{
    const QString path = dir.filePath(QStringLiteral("preferences.ini"));
    {
        QSettings prefs(path, QSettings::IniFormat);
        prefs.setValue(QStringLiteral("device_persistent_fingerprint"), fingerprint);
    }
    PreferencesPlugin::install(path);
    BinaryMessenger::instance().setHandler(QString::fromLatin1(channels::deviceInfo), nullptr);
    return path;
}

} // namespace velcarion::test
