#pragma once
// Who this computer is: a stable fingerprint (persisted as the plain preference
// "device_persistent_fingerprint"), the platform name and the computer's name.

#include "core/json.h"
#include "engine/task.h"

namespace velcarion {

class DeviceService {
public:
    // An ordered JSON object with exactly three text members, in this order:
    // {"platform", "deviceFingerprint", "deviceName"}. Ordered Json (not QVariantMap, which sorts its
    // keys) so request bodies carry the members in this order. Raises only when the preferences
    // store fails.
    static Task<Json> getDeviceInfo();

    // Tests: forgets the cached fingerprint and the cached device query answer.
    static void resetForTesting();

private:
    static Task<Json> getBasicInfo(); // {"platform", "deviceName"}
};

} // namespace velcarion
