#pragma once
// What the session tests share: the platform as a loopback test server (the backend client's base
// address), the real encrypted store over a preferences file of the test's own, a fixed device
// fingerprint, a fake Google sign-in on its channel, and a capture of every log line.

#include "support/log_capture.h"
#include "core/settings.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"
#include "services/secure_storage_service.h"
#include "support/await_task.h"
#include "support/test_preferences.h"
#include "support/test_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace velcarion::test {


// The Google sign-in channel answered by the test: what signIn gives and what getTokens gives.
struct FakeGoogle {
    enum class SignIn { Account, Cancelled, Fails };
    SignIn signIn = SignIn::Account;
    QString failureCode = QStringLiteral("sign_in_failed");
    QString failureMessage;
    QVariant idToken = QStringLiteral("google-id-token");
    QVariant accessToken = QStringLiteral("google-access-token");
    QStringList calls;

    void install()
    {
        BinaryMessenger::instance().setHandler(
            QString::fromLatin1(channels::googleSignIn),
            [this](const QString &method, const QVariant &, const MethodResult &result) {
                calls << method;
                if (method == QLatin1String("signIn")) {
                    if (signIn == SignIn::Cancelled)
                        result.success(QVariant());
                    else if (signIn == SignIn::Fails)
                        result.error(failureCode, failureMessage);
                    else
                        result.success(QVariantMap{{QStringLiteral("idToken"), idToken},
                                                   {QStringLiteral("accessToken"), accessToken}});
                } else if (method == QLatin1String("getTokens")) {
                    result.success(QVariantMap{{QStringLiteral("idToken"), idToken},
                                               {QStringLiteral("accessToken"), accessToken}});
                } else {
                    result.success();
                }
            });
    }
};

class SessionEnv {
public:
    // Once per test program, before anything creates the backend client.
    SessionEnv()
    {
        SettingsValues values = Settings::get();
        values.platformBaseUrl = server.base();
        values.watermarkFallbackText = QStringLiteral("Velcarion Masterclass (test)");
        values.appIdentifier = QStringLiteral("com.velcarion.session-tests");
        Settings::override(values);
        // No device query answers: the name falls back.
        prefsPath = installTestPreferences(dir, QStringLiteral("dev_linux_session_tests"));
    }

    void reset()
    {
        server.clearScripts();
        server.clearRequests();
        awaitTask(SecureStorageService::clearAll());
    }

    static std::optional<QString> read(const QString &name) { return awaitTask(SecureStorageService::read(name)); }
    static void write(const QString &name, const QString &value)
    {
        awaitTask(SecureStorageService::write(name, value));
    }

    // Lets queued work run (tasks nobody awaits) until done() holds or the time is up.
    static bool settleUntil(const std::function<bool()> &done, int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        return done();
    }

    QTemporaryDir dir;
    QString prefsPath;
    TestServer server;
};

} // namespace velcarion::test
