/*
 * Asks the native side for "getInfo" over the device-information channel, checks the answer's
 * shape and keeps the first result that passes in a process-wide slot, so later queries return it
 * without calling the channel. parse checks that every listed text and integer member is present
 * with the right type and throws std::runtime_error otherwise. It copies only computerName,
 * hostName and a non-empty systemGUID. resetForTesting empties the slot so the next query asks
 * again.
 */
#include "platform/device_info_query.h"

#include "engine/channel_names.h"
#include "engine/method_channel.h"

#include <QVariantMap>

namespace velcarion {

namespace {
// A function-local static, created on first use and empty until a query succeeds.
std::optional<DeviceInfo> &cached()
{
    static std::optional<DeviceInfo> info;
    return info;
}

const QStringList &textMembers()
{
    static const QStringList names{"computerName", "hostName", "arch", "model", "modelName", "kernelVersion",
                                   "osRelease"};
    return names;
}

const QStringList &integerMembers()
{
    static const QStringList names{"majorVersion", "minorVersion", "patchVersion", "activeCPUs", "memorySize",
                                   "cpuFrequency"};
    return names;
}

// Only the integer meta types pass, so a double or a numeric string fails the check.
bool isInteger(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

DeviceInfo parse(const QVariant &answer)
{
    if (answer.typeId() != QMetaType::QVariantMap)
        throw std::runtime_error("[DeviceInfoQuery] The answer is not a map");
    const QVariantMap map = answer.toMap();
    for (const QString &name : textMembers()) {
        // A missing key reads as an invalid QVariant, whose type is not QString, so an absent
        // member and a wrong type both throw.
        if (map.value(name).typeId() != QMetaType::QString)
            throw std::runtime_error(("[DeviceInfoQuery] Missing text member " + name).toStdString());
    }
    // The integer members are only checked here; none of them is copied into DeviceInfo.
    for (const QString &name : integerMembers()) {
        if (!isInteger(map.value(name)))
            throw std::runtime_error(("[DeviceInfoQuery] Missing integer member " + name).toStdString());
    }
    const QVariant guid = map.value(QStringLiteral("systemGUID"));
    // A missing or null systemGUID passes; only a present value that is not text throws.
    if (guid.isValid() && !guid.isNull() && guid.typeId() != QMetaType::QString)
        throw std::runtime_error("[DeviceInfoQuery] systemGUID is not a text");

    DeviceInfo info;
    info.computerName = map.value(QStringLiteral("computerName")).toString();
    info.hostName = map.value(QStringLiteral("hostName")).toString();
    // An empty GUID text stays nullopt, the same as a missing one.
    if (guid.typeId() == QMetaType::QString && !guid.toString().isEmpty())
        info.systemGUID = guid.toString();
    return info;
}
} // namespace

Task<DeviceInfo> DeviceInfoQuery::query()
{
    if (cached())
        co_return *cached();
    const QVariant answer = co_await MethodChannel(QString::fromLatin1(channels::deviceInfo)).invoke(QStringLiteral("getInfo"));
    DeviceInfo info = parse(answer);
    // Stored only after parse succeeds; a failing channel or parse leaves the slot empty, so the
    // next call asks again.
    cached() = info;
    co_return info;
}

void DeviceInfoQuery::resetForTesting() { cached().reset(); }

} // namespace velcarion
