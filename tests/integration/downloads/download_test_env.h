#pragma once
// What the download tests share: a loopback platform server that serves lecture files, a documents
// folder and a preferences file of the test's own, and running a task to its end on the event loop.

#include "core/settings.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"
#include "engine/task.h"
#include "services/secure_storage_service.h"
#include "support/await_task.h"
#include "support/file_size_limit.h"
#include "support/test_preferences.h"
#include "support/test_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <exception>
#include <memory>
#include <optional>


namespace velcarion::test {

class DownloadTestEnv {
public:
    // Call once, before anything creates the backend client.
    DownloadTestEnv()
    {
        SettingsValues values = Settings::get();
        values.platformBaseUrl = server.base();
        Settings::override(values);
        prefsPath = installTestPreferences(dir, QStringLiteral("dev_linux_download_tests"));

        documentsPath = dir.filePath(QStringLiteral("Documents"));
        QDir().mkpath(documentsPath);
        BinaryMessenger::instance().setHandler(
            QString::fromLatin1(channels::documentsFolder),
            [this](const QString &method, const QVariant &, const MethodResult &result) {
                if (method != QLatin1String("getDocumentsPath")) {
                    result.notImplemented();
                } else if (documentsAvailable) {
                    result.success(documentsPath);
                } else {
                    result.error(QStringLiteral("unavailable"), QStringLiteral("No documents folder"));
                }
            });
    }

    QString storagePath() const { return documentsPath + QStringLiteral("/secure_videos"); }
    QString lecturePath(const QString &key) const { return storagePath() + QLatin1Char('/') + key + QStringLiteral(".enc"); }

    // Runs the task to its end (spinning the event loop) and gives its value; rethrows its failure.
    template <typename T>
    static T wait(Task<T> task, int timeoutMs = 20000)
    {
        return awaitTask(std::move(task), timeoutMs);
    }

    // Spins the event loop until condition holds or the time is up; returns the condition.
    template <typename Condition>
    static bool spinUntil(Condition condition, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!condition() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        return condition();
    }

    static QByteArray pattern(qint64 offset, qint64 count)
    {
        QByteArray bytes(count, Qt::Uninitialized);
        for (qint64 i = 0; i < count; ++i)
            bytes[i] = ScriptedAnswer::patternByte(offset + i);
        return bytes;
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void writeFile(const QString &path, const QByteArray &data)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
            throw std::runtime_error("cannot write the test file");
    }

    QTemporaryDir dir;
    QString prefsPath;
    QString documentsPath;
    bool documentsAvailable = true;
    TestServer server;

};

} // namespace velcarion::test
