#pragma once
// The package-information channel: answers the application's name and version.

namespace velcarion {

class PluginRegistrar;

class PackageInfoPlugin {
public:
    static constexpr const char *className = "PackageInfoPlugin";
    static void registerWithRegistrar(PluginRegistrar *registrar);
};

} // namespace velcarion
