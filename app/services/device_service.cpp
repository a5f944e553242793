#include "services/device_service.h"

namespace velcarion {

Task<Json> DeviceService::getDeviceInfo() { co_return Json::object(); }
Task<Json> DeviceService::getBasicInfo() { co_return Json::object(); }
void DeviceService::resetForTesting() {}

} // namespace velcarion
