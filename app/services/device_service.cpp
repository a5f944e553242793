/*
 * Builds the device description sent with requests: a fingerprint that stays the same across runs,
 * the platform name and the computer's name. getDeviceInfo first uses the fingerprint held in the
 * function-local static, then the one in the preferences store. Only when both are empty does it
 * derive a new one from the device query, or from the host name, and keep it in both places.
 */
#include "services/device_service.h"

#include "core/logging.h"
#include "platform/device_info_query.h"
#include "platform/preferences_store.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QSysInfo>

namespace velcarion {

namespace {
const QString fingerprintKey = QStringLiteral("device_persistent_fingerprint");

// Shared by every call in the process; resetForTesting clears it, so the next getDeviceInfo reads
// the preferences store again.
QString &cachedFingerprint()
{
    static QString fingerprint;
    return fingerprint;
}

QString sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

Json infoMap(const QString &platform, const QString &fingerprint, const QString &deviceName)
{
    Json map = Json::object();
    map["platform"] = toStd(platform);
    map["deviceFingerprint"] = toStd(fingerprint);
    map["deviceName"] = toStd(deviceName);
    return map;
}
} // namespace

Task<Json> DeviceService::getBasicInfo()
{
    QString platform;
    QString deviceName;
    try {
        const DeviceInfo info = co_await DeviceInfoQuery::query();
        platform = QStringLiteral("macos");
        deviceName = info.computerName;
    } catch (const std::exception &e) {
        qCDebug(lcCore) << "[DeviceService] Device query failed:" << e.what();
        platform = QStringLiteral("linux");
        deviceName = QStringLiteral("Velcarion Device");
    }
    Json map = Json::object();
    map["platform"] = toStd(platform);
    map["deviceName"] = toStd(deviceName);
    co_return map;
}

Task<Json> DeviceService::getDeviceInfo()
{
    if (cachedFingerprint().isEmpty()) {
        const std::optional<QString> stored = co_await PreferencesStore::getString(fingerprintKey);
        // An empty stored value counts as none, so a fresh fingerprint is derived below.
        if (stored && !stored->isEmpty())
            cachedFingerprint() = *stored;
    }
    if (!cachedFingerprint().isEmpty()) {
        const QString fingerprint = cachedFingerprint();
        // Only the fingerprint is reused; the platform and name are asked for again on every call.
        const Json basic = co_await getBasicInfo();
        co_return infoMap(toQ(basic["platform"].get<std::string>()), fingerprint,
                          toQ(basic["deviceName"].get<std::string>()));
    }

    QString fingerprint;
    QString deviceName;
    bool answered = false;
    try {
        const DeviceInfo info = co_await DeviceInfoQuery::query();
        deviceName = info.computerName;
        // SHA-256 gives 64 hex digits, of which 24 are kept, so the fingerprint is "mac_" plus 24
        // digits; without a system GUID the computer name is hashed instead.
        fingerprint = QStringLiteral("mac_") + sha256Hex(info.systemGUID.value_or(info.computerName)).left(24);
        answered = true;
    } catch (const std::exception &e) {
        qCDebug(lcCore) << "[DeviceService] Device query failed:" << e.what();
    }
    if (!answered) {
        const QString hostName = QSysInfo::machineHostName();
        deviceName = hostName;
        // When the query raised: "dev_macos_" plus the first 16 hex digits of the hash of "macos_"
        // followed by the host name.
        fingerprint = QStringLiteral("dev_macos_") + sha256Hex(QStringLiteral("macos_") + hostName).left(16);
    }
    // Stored before it is cached: if setString raises, the static stays empty and the next call
    // derives a fingerprint again.
    co_await PreferencesStore::setString(fingerprintKey, fingerprint);
    cachedFingerprint() = fingerprint;
    co_return infoMap(QStringLiteral("macos"), fingerprint, deviceName);
}

void DeviceService::resetForTesting()
{
    cachedFingerprint().clear();
    DeviceInfoQuery::resetForTesting();
}

} // namespace velcarion
