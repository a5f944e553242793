#pragma once
// The application's side of the preferences channel: the OS preferences store of text values
// (an INI file under the XDG config folder on this host). Plain entries ("device_persistent_fingerprint",
// the "last_played_" keys) are read and written here directly; SecureStorageService keeps its
// "sec_" entries here too. Every write or removal is on disk when its task completes.
// Failures of the store raise (PlatformException / MissingPluginException).

#include "engine/task.h"

#include <QMap>
#include <QString>

#include <optional>

namespace velcarion {

class PreferencesStore {
public:
    // Every entry whose key begins with prefix ("" gives all), key -> value.
    static Task<QMap<QString, QString>> getAll(QString prefix = {});
    // The value under key, or nothing.
    static Task<std::optional<QString>> getString(QString key);
    static Task<void> setString(QString key, QString value);
    static Task<void> remove(QString key);
};

} // namespace velcarion
