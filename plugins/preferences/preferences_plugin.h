#pragma once
// The preferences channel: text entries in an INI file under the XDG config folder, named after the
// application identifier, in QSettings' INI form. Every write and removal puts the whole file on disk
// (a temporary file, synced, renamed over the old one) before it is answered.
//   getAll {prefix}        -> map key -> text of every entry whose key begins with prefix
//   getString {key}        -> text | null
//   setString {key, value} -> true        remove {key} -> true
// A write that did not reach the disk is answered with the error code "write-failed" and leaves the
// old file whole; the next write tries again with everything not yet on disk. A file that exists but
// cannot be read is answered with "read-failed".

#include <QString>

namespace velcarion {

class PluginRegistrar;

class PreferencesPlugin {
public:
    static constexpr const char *className = "PreferencesPlugin";
    static void registerWithRegistrar(PluginRegistrar *registrar);
    // Tests point the store at a file of their own.
    static void registerWithRegistrar(PluginRegistrar *registrar, const QString &filePath);
    // Installs the channel handler on the process's messenger directly.
    static void install(const QString &filePath);
    // <XDG config folder>/<application identifier>.ini
    static QString defaultFilePath();
};

} // namespace velcarion
