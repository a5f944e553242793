#pragma once
// What the curriculum and notes tests share: a loopback platform server that the backend client
// talks to, a preferences file of the test's own, a fixed stored device fingerprint, and running a
// task to its end on the event loop.

#include "core/settings.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"
#include "engine/task.h"
#include "services/secure_storage_service.h"
#include "support/await_task.h"
#include "support/test_preferences.h"
#include "support/test_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <exception>
#include <memory>
#include <optional>

namespace velcarion::test {

inline constexpr const char *testFingerprint = "dev_linux_curriculum_tests";

class BackendTestEnv {
public:
    // Call once, before anything creates the backend client.
    BackendTestEnv()
    {
        SettingsValues values = Settings::get();
        values.platformBaseUrl = server.base();
        Settings::override(values);
        prefsPath = installTestPreferences(dir, QString::fromLatin1(testFingerprint));
    }

    // A fresh start for the next case: no scripts, no recorded requests, no encrypted entries.
    void reset()
    {
        server.clearScripts();
        server.clearRequests();
        wait(SecureStorageService::clearAll());
    }

    // Runs the task to its end (spinning the event loop) and gives its value; rethrows its failure.
    template <typename T>
    static T wait(Task<T> task, int timeoutMs = 10000)
    {
        return awaitTask(std::move(task), timeoutMs);
    }

    static std::optional<QString> read(const QString &name) { return wait(SecureStorageService::read(name)); }
    static void write(const QString &name, const QString &value) { wait(SecureStorageService::write(name, value)); }
    static void remove(const QString &name) { wait(SecureStorageService::remove(name)); }

    // Lets queued work run for a short while (for tasks nobody awaits).
    static void settle(int ms = 50)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    QTemporaryDir dir;
    QString prefsPath;
    TestServer server;

};

} // namespace velcarion::test
