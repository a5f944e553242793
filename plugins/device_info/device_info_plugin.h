#pragma once
// The device-information channel. "getInfo" answers a map of the machine's facts:
//   texts:    computerName (pretty host name, else host name), hostName, arch, model, modelName,
//             kernelVersion, osRelease, systemGUID (/etc/machine-id, else Qt's machine id; null when none)
//   integers: majorVersion, minorVersion, patchVersion, activeCPUs, memorySize (bytes), cpuFrequency (MHz)
// It answers an error when it cannot name the computer.

#include <QString>
#include <QVariantMap>

namespace velcarion {

class PluginRegistrar;

class DeviceInfoPlugin {
public:
    static constexpr const char *className = "DeviceInfoPlugin";
    static void registerWithRegistrar(PluginRegistrar *registrar);
    // Installs the channel handler on the process's messenger directly.
    static void install();
    // The machine's facts as answered on the channel; raises when the computer has no name.
    static QVariantMap collect();
};

} // namespace velcarion
