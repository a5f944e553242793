#pragma once
// The application's side of the device-information channel. The first successful answer is kept:
// the system is not asked again in this process.

#include "engine/task.h"

#include <QString>

#include <optional>

namespace velcarion {

struct DeviceInfo {
    QString computerName;
    std::optional<QString> systemGUID; // the system's hardware identifier, when it has one
    QString hostName;
};

class DeviceInfoQuery {
public:
    // Raises when the channel fails or a member is missing or of another type.
    static Task<DeviceInfo> query();
    static void resetForTesting();
};

} // namespace velcarion
