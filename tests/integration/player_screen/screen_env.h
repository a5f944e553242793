#pragma once
// What the lecture screen tests share: lecture media made by ffmpeg, the platform as a loopback test
// server (the backend client's base address and the stream's origin), the real encrypted store and
// preferences over a file of the test's own, a documents folder of the test's own (its answer can be
// held back), the engine's platform channel recorded, the native video-output and display-wake
// plugins registered as the host registers them, and a fresh root of holders per case.

#include "core/settings.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"
#include "engine/plugin_registry.h"
#include "models/video_item.h"
#include "player/media_player.h"
#include "player/mpv_library.h"
#include "providers/auth_provider.h"
#include "services/download_manager.h"
#include "services/secure_storage_service.h"
#include "support/await_task.h"
#include "support/lecture_page_window.h"
#include "support/platform_paths.h"
#include "support/player_plugins.h"
#include "support/test_preferences.h"
#include "support/test_server.h"
#include "velcarion_app.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QRgb>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <mpv/client.h>
#include <optional>

namespace velcarion::test {

// An H.264 lecture of seconds length at fps frames a second drawn by the lavfi source (its size
// included); with a 440 Hz tone when audio is true. Returns the file path.
inline QString makeLecture(const QString &dir, const QString &name, double seconds, const QString &source, int fps,
                           bool audio)
{
    const QString path = dir + QLatin1Char('/') + name;
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-y"),       QStringLiteral("-f"),        QStringLiteral("lavfi"),
                     QStringLiteral("-i"),       source};
    if (audio)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440") << QStringLiteral("-c:a") << QStringLiteral("aac");
    args << QStringLiteral("-t") << QString::number(seconds, 'f', 2) << QStringLiteral("-r") << QString::number(fps)
         << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset") << QStringLiteral("veryfast")
         << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-g") << QString::number(fps)
         << QStringLiteral("-movflags") << QStringLiteral("+faststart") << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForFinished(180000) || ffmpeg.exitCode() != 0)
        qFatal("ffmpeg could not make %s: %s", qPrintable(path), ffmpeg.readAllStandardError().constData());
    return path;
}

// 20 s at 25 fps, red over blue (320x240), with sound: the halves tell the picture's orientation,
// the black beside it in a 16:9 area its fit.
inline QString makeRedOverBlueLecture(const QString &dir)
{
    return makeLecture(dir, QStringLiteral("red_over_blue.mp4"), 20,
                       QStringLiteral("color=c=red:size=320x240:rate=25,"
                                      "drawbox=x=0:y=120:w=320:h=120:color=blue:t=fill"),
                       25, true);
}

// Colours of the picture by the dominant channel, whatever the dimming of the controls' backdrop.
inline bool isReddish(QRgb c) { return qRed(c) > 90 && qRed(c) > 2 * qGreen(c) && qRed(c) > 2 * qBlue(c); }
inline bool isBluish(QRgb c) { return qBlue(c) > 90 && qBlue(c) > 2 * qRed(c) && qBlue(c) > 2 * qGreen(c); }
inline bool isBlackish(QRgb c) { return qRed(c) < 40 && qGreen(c) < 40 && qBlue(c) < 40; }

// A libmpv property of the player as text, read from its handle.
inline QString mpvString(MediaPlayer *player, const char *name)
{
    auto get = reinterpret_cast<decltype(&mpv_get_property_string)>(MpvLibrary::symbol("mpv_get_property_string"));
    auto release = reinterpret_cast<decltype(&mpv_free)>(MpvLibrary::symbol("mpv_free"));
    char *value = get(player->handle(), name);
    const QString text = QString::fromUtf8(value);
    release(value);
    return text;
}

class ScreenEnv {
public:
    // Call once, before anything creates the backend client.
    ScreenEnv()
    {
        SettingsValues values = Settings::get();
        values.platformBaseUrl = server.base();
        Settings::override(values);
        installTestPreferences(dir, QStringLiteral("dev_linux_screen_tests"));

        documentsPath = dir.filePath(QStringLiteral("Documents"));
        QDir().mkpath(documentsPath);
        BinaryMessenger::instance().setHandler(
            QString::fromLatin1(channels::documentsFolder),
            [this](const QString &method, const QVariant &, const MethodResult &result) {
                if (method != QLatin1String("getDocumentsPath"))
                    result.notImplemented();
                else if (holdDocuments)
                    heldDocuments = result;
                else
                    result.success(documentsPath);
            });
        // The engine's window side of the platform channel, recorded.
        BinaryMessenger::instance().setHandler(
            QString::fromLatin1(channels::platform),
            [this](const QString &method, const QVariant &arguments, const MethodResult &result) {
                platformCalls.append({method, arguments});
                result.success();
            });
    }

    // The channel handlers go while the application object still exists: the preferences worker
    // thread cannot be stopped after it has gone.
    ~ScreenEnv()
    {
        app.reset();
        for (const char *channel : {channels::preferences, channels::documentsFolder, channels::platform})
            BinaryMessenger::instance().setHandler(QString::fromLatin1(channel), nullptr);
    }

    // A fresh start for a case: a new root (no entitlements, no progress), no downloads, no stored
    // entries, no scripts or recorded requests; progress uploads are accepted.
    void reset()
    {
        app.reset();
        DownloadManager::instance().resetForTesting();
        QDir(documentsPath + QStringLiteral("/secure_videos")).removeRecursively();
        awaitTask(SecureStorageService::clearAll());
        QSettings prefs(dir.filePath(QStringLiteral("preferences.ini")), QSettings::IniFormat);
        for (const QString &key : prefs.allKeys())
            if (key.startsWith(QLatin1String("last_played_")))
                prefs.remove(key);
        prefs.sync();
        server.clearScripts();
        server.clearRequests();
        server.on("POST", syncPath, ScriptedAnswer::json(200, Json{{"success", true}}));
        platformCalls.clear();
        holdDocuments = false;
        heldDocuments.reset();
        app = std::make_unique<VelcarionApp>(nullptr);
    }

    // Entitlements as the backend states them, read into the session holder.
    void entitle(bool courseAccess, bool offlineAccess)
    {
        server.on("GET", entitlementsPath,
                  ScriptedAnswer::json(200, Json{{"success", true},
                                                 {"hasCourseAccess", courseAccess},
                                                 {"hasOfflineDrmAccess", offlineAccess}}));
        awaitTask(app->authProvider()->refreshEntitlements());
        QVERIFY(app->authProvider()->entitlements());
    }

    // The lecture downloaded by the real download manager from the test server (served from file);
    // with failing true the transfer breaks off and the download ends failed.
    void download(const VideoItem &video, const QString &file, bool failing = false)
    {
        ScriptedAnswer answer = ScriptedAnswer::file(file).withRanges();
        if (failing)
            answer = ScriptedAnswer::hangUp();
        server.on("GET", video.downloadUrl, answer);
        awaitTask(DownloadManager::instance().startDownload(video), 30000);
        QCOMPARE(DownloadManager::instance().isDownloaded(video.moduleKey, video.id), !failing);
        server.clearRequests();
    }

    int syncCount() const { return int(server.requestsTo(syncPath).size()); }
    // The progress entries the platform received, in order.
    QList<Json> syncedEntries() const
    {
        QList<Json> entries;
        for (const auto &request : server.requestsTo(syncPath)) {
            const Json body = Json::parse(request.body.toStdString());
            for (const Json &entry : body.at("syncedWatchProgress"))
                entries.append(entry);
        }
        return entries;
    }

    QTemporaryDir dir;
    QString documentsPath;
    TestServer server;
    std::unique_ptr<VelcarionApp> app;
    bool holdDocuments = false;
    std::optional<MethodResult> heldDocuments;
    QList<QPair<QString, QVariant>> platformCalls;
};

// What the lecture page window tests keep: one environment for the whole test, with the red-over-blue
// lecture made once, and a window per case.
class LectureWindowCase {
protected:
    void startEnv()
    {
        env = new ScreenEnv();
        m_redOverBlue = makeRedOverBlueLecture(env->dir.path());
    }

    void endEnv()
    {
        env->app.reset();
        delete env;
    }

    void openWindow(LecturePageWindow::Engine engine, QSize size)
    {
        lectureWindow = std::make_unique<LecturePageWindow>(engine, size);
        window = lectureWindow->window();
    }

    void closeWindow()
    {
        lectureWindow.reset();
        window = nullptr;
        // The page's player releases its video output after the window has gone.
        QTest::qWait(300);
    }

    ScreenEnv *env = nullptr;
    QString m_redOverBlue; // 20 s, red over blue, with sound
    std::unique_ptr<LecturePageWindow> lectureWindow;
    QQuickWindow *window = nullptr;
};

} // namespace velcarion::test
