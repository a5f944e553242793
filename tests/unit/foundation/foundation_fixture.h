#pragma once
// Shared set-up of the foundation tests: a preferences file in a temporary folder behind the real
// preferences plugin, a scripted device-information answer, and helpers that run a task to its end.

#include "engine/channel_names.h"
#include "engine/method_channel.h"
#include "engine/task.h"
#include "plugins/preferences/preferences_plugin.h"
#include "platform/device_info_query.h"
#include "services/device_service.h"
#include "services/secure_storage_service.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace velcarion::testing {

// Waits (running the event loop) until the task ends; rethrows its failure.
template <typename T>
T await(Task<T> task)
{
    struct Outcome {
        bool done = false;
        std::exception_ptr failure;
        std::optional<std::conditional_t<std::is_void_v<T>, int, T>> value;
    };
    auto outcome = std::make_shared<Outcome>();
    auto runner = [](Task<T> t, std::shared_ptr<Outcome> o) -> Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await t;
            else
                o->value.emplace(co_await t);
        } catch (...) {
            o->failure = std::current_exception();
        }
        o->done = true;
    }(std::move(task), outcome);
    if (!QTest::qWaitFor([&] { return outcome->done; }, 10000))
        throw std::runtime_error("task did not finish");
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

// A device-information answer with every member the query needs.
inline QVariantMap deviceAnswer(const QString &computerName, const QVariant &systemGUID)
{
    QVariantMap info;
    info["computerName"] = computerName;
    info["hostName"] = QStringLiteral("bench-host");
    info["arch"] = QStringLiteral("x86_64");
    info["model"] = QStringLiteral("Standard PC");
    info["modelName"] = QStringLiteral("QEMU Standard PC");
    info["kernelVersion"] = QStringLiteral("6.1.0");
    info["osRelease"] = QStringLiteral("Debian GNU/Linux 12");
    info["majorVersion"] = qint64(12);
    info["minorVersion"] = qint64(0);
    info["patchVersion"] = qint64(0);
    info["activeCPUs"] = qint64(2);
    info["memorySize"] = qint64(4) << 30;
    info["cpuFrequency"] = qint64(2400);
    info["systemGUID"] = systemGUID;
    return info;
}

// Replaces the device-information plugin: answers with info, or fails when info is empty.
inline void scriptDeviceInfo(const QVariantMap &info, int *calls = nullptr)
{
    BinaryMessenger::instance().setHandler(QString::fromLatin1(channels::deviceInfo),
                                           [info, calls](const QString &, const QVariant &, const MethodResult &result) {
                                               if (calls)
                                                   ++*calls;
                                               if (info.isEmpty())
                                                   result.error(QStringLiteral("unavailable"), QStringLiteral("no facts"));
                                               else
                                                   result.success(info);
                                           });
}

// A fresh preferences file behind the real plugin, and forgotten process-wide caches.
class PreferencesFixture {
public:
    PreferencesFixture()
    {
        QStandardPaths::setTestModeEnabled(true);
        path = dir.filePath(QStringLiteral("prefs.ini"));
        PreferencesPlugin::install(path);
        DeviceService::resetForTesting();
        SecureStorageService::resetForTesting();
    }
    // What is on disk, read by a separate reader.
    QVariant onDisk(const QString &key) const { return QSettings(path, QSettings::IniFormat).value(key); }
    QStringList keysOnDisk() const { return QSettings(path, QSettings::IniFormat).allKeys(); }
    // Every key QSettings lists, with the value it gives for it.
    QMap<QString, QVariant> entriesOnDisk() const
    {
        const QSettings settings(path, QSettings::IniFormat);
        QMap<QString, QVariant> entries;
        for (const QString &key : settings.allKeys())
            entries.insert(key, settings.value(key));
        return entries;
    }
    void putOnDisk(const QString &key, const QString &value) const
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(key, value);
        settings.sync();
        // The plugin caches the file: reinstall it so it reads what was put there.
        PreferencesPlugin::install(path);
    }

    QTemporaryDir dir;
    QString path;
};

// Runs a program and gives its standard output, or nothing when it fails.
inline std::optional<QByteArray> run(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, args);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << "[test]" << program << args << "failed:" << process.readAllStandardError();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

} // namespace velcarion::testing
