#pragma once
// The documents-folder channel: the user's documents folder and the application-support folder
// (XDG data home / application identifier), each a path or null.
//   getDocumentsPath -> text | null        getApplicationSupportPath -> text | null

namespace velcarion {

class PluginRegistrar;

class DocumentsFolderPlugin {
public:
    static constexpr const char *className = "DocumentsFolderPlugin";
    static void registerWithRegistrar(PluginRegistrar *registrar);
    // Installs the channel handler on the process's messenger directly.
    static void install();
};

} // namespace velcarion
