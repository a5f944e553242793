#pragma once
// The package-information channel: answers the application's name and version.

namespace velcarion {

class PluginRegistrar;

class PackageInfoPlugin {
public:
    static constexpr const char *className = "PackageInfoPlugin";
    static void registerWithRegistrar(PluginRegistrar *registrar);
    // Installs the channel handler on the process's messenger directly.
    static void install();
};

} // namespace velcarion
