/*
 * Gathers facts about the Linux machine and answers them as one map on the device-information
 * channel. The facts come from Qt's QSysInfo, from a few files under /etc, /sys and /proc, and
 * from sysconf. Each file read is best effort: a missing or unreadable file yields an empty text,
 * and the next source is tried instead. collect builds the map afresh on every getInfo call, and
 * the handler turns any exception it throws into an error reply.
 */
#include "plugins/device_info/device_info_plugin.h"

#include "engine/channel_names.h"
#include "engine/plugin_registry.h"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>

#include <stdexcept>
#include <unistd.h>

namespace velcarion {

namespace {
// Only the first line is read, with its whitespace and newline trimmed; the result is empty when
// the file cannot be opened or is empty.
QString readFirstLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readLine()).trimmed();
}

// PRETTY_HOSTNAME from /etc/machine-info (what hostnamectl shows), unquoted.
QString prettyHostName()
{
    QFile file(QStringLiteral("/etc/machine-info"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("PRETTY_HOSTNAME=")))
            continue;
        // 16 is the length of PRETTY_HOSTNAME=, so value holds everything after the equals sign.
        QString value = line.mid(16);
        // Matching quotes of either kind are dropped, so a double-quoted Lab PC becomes Lab PC; a
        // lone or mismatched quote stays.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return value.trimmed();
    }
    return {};
}

// /etc/machine-id comes first, then Qt's machine id; both can be empty, and collect reports that
// case as null.
QString hardwareIdentifier()
{
    const QString machineId = readFirstLine(QStringLiteral("/etc/machine-id"));
    if (!machineId.isEmpty())
        return machineId;
    return QString::fromUtf8(QSysInfo::machineUniqueId());
}

qint64 cpuFrequencyMHz()
{
    // cpuinfo_max_freq is in kHz, so 2400000 becomes 2400 MHz; a non-numeric line converts to 0
    // instead of falling through to /proc/cpuinfo.
    const QString khz = readFirstLine(QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"));
    if (!khz.isEmpty())
        return khz.toLongLong() / 1000;
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (cpuinfo.open(QIODevice::ReadOnly)) {
        // MultilineOption lets ^ match at every line start, and match takes the first cpu MHz line
        // only; the fraction is truncated, so 2394.9 gives 2394.
        static const QRegularExpression mhz(QStringLiteral("^cpu MHz\\s*:\\s*([0-9.]+)"),
                                            QRegularExpression::MultilineOption);
        const auto match = mhz.match(QString::fromUtf8(cpuinfo.readAll()));
        if (match.hasMatch())
            return qint64(match.captured(1).toDouble());
    }
    return 0;
}
} // namespace

QVariantMap DeviceInfoPlugin::collect()
{
    const QString hostName = QSysInfo::machineHostName();
    QString computerName = prettyHostName();
    if (computerName.isEmpty())
        computerName = hostName;
    if (computerName.isEmpty())
        throw std::runtime_error("The computer has no name");

    QString model = readFirstLine(QStringLiteral("/sys/devices/virtual/dmi/id/product_name"));
    if (model.isEmpty())
        model = QSysInfo::productType();
    const QString vendor = readFirstLine(QStringLiteral("/sys/devices/virtual/dmi/id/sys_vendor"));
    // A productVersion such as 22.04 splits into 22 and 4, and the absent third part reads as 0
    // because value on a missing index gives an empty text.
    const QStringList version = QSysInfo::productVersion().split('.');
    const QString guid = hardwareIdentifier();

    QVariantMap info;
    info.insert(QStringLiteral("computerName"), computerName);
    info.insert(QStringLiteral("hostName"), hostName);
    info.insert(QStringLiteral("arch"), QSysInfo::currentCpuArchitecture());
    info.insert(QStringLiteral("model"), model);
    info.insert(QStringLiteral("modelName"), vendor.isEmpty() ? model : vendor + ' ' + model);
    info.insert(QStringLiteral("kernelVersion"), QSysInfo::kernelVersion());
    info.insert(QStringLiteral("osRelease"), QSysInfo::prettyProductName());
    info.insert(QStringLiteral("majorVersion"), qint64(version.value(0).toLongLong()));
    info.insert(QStringLiteral("minorVersion"), qint64(version.value(1).toLongLong()));
    info.insert(QStringLiteral("patchVersion"), qint64(version.value(2).toLongLong()));
    info.insert(QStringLiteral("activeCPUs"), qint64(QThread::idealThreadCount()));
    // Total physical memory in bytes is the page count times the page size, each widened to 64
    // bits before multiplying.
    info.insert(QStringLiteral("memorySize"), qint64(sysconf(_SC_PHYS_PAGES)) * qint64(sysconf(_SC_PAGESIZE)));
    info.insert(QStringLiteral("cpuFrequency"), cpuFrequencyMHz());
    info.insert(QStringLiteral("systemGUID"), guid.isEmpty() ? QVariant() : QVariant(guid));
    return info;
}

// The registrar is ignored; the handler goes on the process-wide messenger.
void DeviceInfoPlugin::registerWithRegistrar(PluginRegistrar *) { install(); }

void DeviceInfoPlugin::install()
{
    BinaryMessenger::instance().setHandler(QString::fromLatin1(channels::deviceInfo),
                                      [](const QString &method, const QVariant &, const MethodResult &result) {
                                          // Any method other than getInfo is answered as not
                                          // implemented; an exception from collect becomes an
                                          // unavailable error.
                                          if (method != QLatin1String("getInfo")) {
                                              result.notImplemented();
                                              return;
                                          }
                                          try {
                                              result.success(collect());
                                          } catch (const std::exception &e) {
                                              result.error(QStringLiteral("unavailable"), QString::fromUtf8(e.what()));
                                          }
                                      });
}

} // namespace velcarion
