// The end of the program while a lecture plays and another downloads, as when the student closes the
// window: each run is a process of its own (started from this test with --one-run), which plays a
// lecture in a video view, downloads from a loopback server through the app root's download manager,
// closes its window and ends like the program (the application object last). Many runs in a row.
//
// A run checks that libmpv's threads and the video output's render thread have ended before the
// application object goes, and that destroying the root runs no event loop; this test checks that
// every run ended normally and that its index, read as the next start would read it, shows the
// transfer paused with its bytes.

#include "integration/downloads/download_test_env.h"
#include "integration/player/player_fixture.h"

#include "core/json.h"
#include "core/settings.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"
#include "models/video_item.h"
#include "player/video_view.h"
#include "plugins/preferences/preferences_plugin.h"
#include "services/download_manager.h"
#include "services/secure_storage_service.h"
#include "support/await_task.h"
#include "support/test_server.h"
#include "velcarion_app.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <vector>

using namespace velcarion;
using namespace velcarion::test;

namespace {

const char *const oneRunFlag = "--one-run";
// The download tests' device: one cipher key for every store this test reads.
const QString fingerprint = QStringLiteral("dev_linux_download_tests");

// The names of this process's threads that start with prefix: libmpv names its own "mpv/...", the
// video output plugin its render thread "VideoOutput".
QStringList liveThreads(const QByteArray &prefix)
{
    QStringList names;
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        if (name.startsWith(prefix))
            names << QString::fromLatin1(name);
    }
    return names;
}

// The preferences file of a run's folder as the store; a new one holds only the device fingerprint.
void useStore(const QString &folder, bool fresh)
{
    const QString path = folder + QStringLiteral("/preferences.ini");
    if (fresh)
        QSettings(path, QSettings::IniFormat).setValue(QStringLiteral("device_persistent_fingerprint"), fingerprint);
    PreferencesPlugin::install(path);
    BinaryMessenger::instance().setHandler(QString::fromLatin1(channels::deviceInfo), nullptr);
}

// One run, in a process of its own: the program's life in short. Prints what went wrong; 0 when nothing.
int oneRun(int argc, char **argv, const QString &video, const QString &folder)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    registerPlayerPlugins();
    useStore(folder, true);
    const QString documents = folder + QStringLiteral("/Documents");
    QDir().mkpath(documents);
    BinaryMessenger::instance().setHandler(QString::fromLatin1(channels::documentsFolder),
                                           [documents](const QString &, const QVariant &, const MethodResult &result) {
                                               result.success(documents);
                                           });
    TestServer server;
    server.on("GET", QStringLiteral("/v/q"), ScriptedAnswer::generated(3000000).withRanges().stallAfterBytes(1000000));
    SettingsValues values = Settings::get();
    values.platformBaseUrl = server.base();
    Settings::override(values);

    auto *root = new VelcarionApp(nullptr);
    DownloadManager *downloads = root->downloadManager();
    detach(downloads, downloads->startDownload(VideoItem(QStringLiteral("q"), QStringLiteral("Lecture q"),
                                                         QStringLiteral("q.mp4"), 600, QStringLiteral("/v/q"),
                                                         QString(), QStringLiteral("m1"))));

    // The lecture's player as the lecture page makes it, never disposed by its owner here.
    QQuickWindow window;
    window.resize(320, 240);
    auto *player = new MediaPlayer(&app);
    auto *controller = new VideoController(player, &app);
    auto *view = new VideoView(window.contentItem());
    view->setSize(QSizeF(320, 240));
    view->setController(controller);
    window.show();
    detach(player, [](MediaPlayer *p, QString file) -> Task<void> {
        co_await p->setStringProperty(QStringLiteral("ao"), QStringLiteral("null"));
        co_await p->open(file);
    }(player, video));

    // Playing, and the lecture half downloaded: the student closes the window.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        const auto item = downloads->getItem(QStringLiteral("m1"), QStringLiteral("q"));
        if (player->playing() && player->position() > 0.3 && item && item->downloadedBytes >= 500000)
            window.close();
    });
    watch.start(20);
    QTimer::singleShot(60000, &app, [] {
        std::fprintf(stderr, "FAULT: the run did not get to play and download\n");
        QCoreApplication::exit(3);
    });
    if (const int code = app.exec(); code != 0)
        return code;

    QStringList faults;
    // The application has quit: nothing of libmpv may run on into the end of the process (the
    // platform's teardown unloads the OpenGL driver that the output's thread renders with). A thread
    // that was joined may stay listed for a moment; no event loop turns while this waits.
    QStringList threads;
    QDeadlineTimer ended(2000);
    while (!(threads = liveThreads("mpv/") + liveThreads("VideoOutput")).isEmpty() && !ended.hasExpired())
        QThread::msleep(5);
    if (!threads.isEmpty())
        faults << QStringLiteral("after the quit these threads still run: ") + threads.join(QStringLiteral(", "));
    // The root goes as the program's window takes it along: no event loop turns inside its destructor.
    bool turned = false;
    QMetaObject::invokeMethod(&app, [&turned] { turned = true; }, Qt::QueuedConnection);
    delete root;
    if (turned)
        faults << QStringLiteral("an event loop ran inside the root's destructor");
    for (const QString &fault : std::as_const(faults))
        std::fprintf(stderr, "FAULT: %s\n", qPrintable(fault));
    return faults.isEmpty() ? 0 : 1;
}

} // namespace

class AppExitTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_video = makeVideo(m_dir.path(), QStringLiteral("lecture.mp4"), 3.0, QStringLiteral("testsrc2=size=320x240"));
    }

    // The root goes while a lecture downloads (its engine closed, or a test ends it): the transfer
    // shows paused at once, no event loop turns inside the destructor, and the index follows.
    void theRootGoesWithoutTurningTheEventLoop()
    {
        DownloadTestEnv env;
        env.server.on("GET", QStringLiteral("/v/r"), ScriptedAnswer::generated(3000000).withRanges().stallAfterBytes(1000000));
        auto *root = new VelcarionApp(nullptr);
        DownloadManager *downloads = root->downloadManager();
        Task<void> running = downloads->startDownload(VideoItem(QStringLiteral("r"), QStringLiteral("Lecture r"),
                                                                QStringLiteral("r.mp4"), 600, QStringLiteral("/v/r"),
                                                                QString(), QStringLiteral("m1")));
        auto item = [&] { return downloads->getItem(QStringLiteral("m1"), QStringLiteral("r")); };
        QVERIFY(QTest::qWaitFor([&] { return item() && item()->downloadedBytes >= 500000; }, 20000));

        bool turned = false;
        QMetaObject::invokeMethod(this, [&turned] { turned = true; }, Qt::QueuedConnection);
        delete root;
        QVERIFY2(!turned, "an event loop ran inside the root's destructor");
        QCOMPARE(item()->status, DownloadStatus::Paused);
        awaitTask(std::move(running));
        const std::optional<QString> index = awaitTask(SecureStorageService::read(QStringLiteral("offline_download_index")));
        QVERIFY(index);
        const Json entries = Json::parse(index->toStdString());
        QCOMPARE(entries.size(), size_t(1));
        QCOMPARE(entries.front().value("status", ""), "paused");
        downloads->resetForTesting();
    }

    void everyEndOfTheProgramIsClean()
    {
        constexpr int runs = 50;
        constexpr int together = 4;
        // A run plays for about a second; one that is still there after this hangs.
        constexpr int hangMs = 90000;
        struct Run {
            QString folder;
            std::unique_ptr<QProcess> process;
            bool hung = false;
        };
        std::vector<Run> all(runs);
        int started = 0, finished = 0;
        auto startNext = [&] {
            Run &run = all[started];
            run.folder = m_dir.filePath(QStringLiteral("run-%1").arg(started++));
            QDir().mkpath(run.folder);
            run.process = std::make_unique<QProcess>();
            run.process->setProcessChannelMode(QProcess::MergedChannels);
            connect(run.process.get(), &QProcess::finished, this, [&finished] { ++finished; });
            QTimer::singleShot(hangMs, run.process.get(), [&run] {
                if (run.process->state() == QProcess::NotRunning)
                    return;
                run.hung = true;
                run.process->kill();
            });
            run.process->start(QCoreApplication::applicationFilePath(),
                               {QString::fromLatin1(oneRunFlag), m_video, run.folder});
        };
        while (finished < runs) {
            while (started < runs && started - finished < together)
                startNext();
            const int before = finished;
            QVERIFY(QTest::qWaitFor([&] { return finished > before; }, 2 * hangMs));
        }

        QStringList failures;
        for (int i = 0; i < runs; ++i) {
            QProcess &process = *all[i].process;
            // Only what the run itself found: libmpv and the platform say more.
            QStringList faults;
            for (const QString &line : QString::fromLocal8Bit(process.readAll()).split(QLatin1Char('\n')))
                if (line.startsWith(QLatin1String("FAULT: ")))
                    faults << line.mid(7);
            const QString output = faults.join(QStringLiteral("; "));
            if (all[i].hung)
                failures << QStringLiteral("run %1 hung: %2").arg(i).arg(output);
            else if (process.exitStatus() != QProcess::NormalExit)
                failures << QStringLiteral("run %1 crashed (signal %2): %3").arg(i).arg(process.exitCode()).arg(output);
            else if (process.exitCode() != 0)
                failures << QStringLiteral("run %1 ended with %2: %3").arg(i).arg(process.exitCode()).arg(output);
            else if (const QString index = pausedIndexFault(all[i].folder); !index.isEmpty())
                failures << QStringLiteral("run %1: %2").arg(i).arg(index);
        }
        for (const QString &failure : std::as_const(failures))
            qWarning().noquote() << failure;
        QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("%1 of %2 runs did not end cleanly").arg(failures.size()).arg(runs)));
    }

private:
    // What the next start of the program would find wrong in the run's download index: the lecture
    // must be there, paused, with the bytes it had.
    static QString pausedIndexFault(const QString &folder)
    {
        useStore(folder, false);
        const std::optional<QString> text = awaitTask(SecureStorageService::read(QStringLiteral("offline_download_index")));
        if (!text)
            return QStringLiteral("no download index");
        const Json index = Json::parse(text->toStdString(), nullptr, false);
        for (const Json &element : index) {
            if (element.value("videoId", "") != "q")
                continue;
            if (element.value("status", "") != "paused")
                return QStringLiteral("the lecture is indexed as %1").arg(QString::fromStdString(element.value("status", "")));
            if (element.value("downloadedBytes", 0) < 500000)
                return QStringLiteral("the index keeps %1 bytes").arg(element.value("downloadedBytes", 0));
            return {};
        }
        return QStringLiteral("the lecture is not in the index: %1").arg(*text);
    }

    QTemporaryDir m_dir;
    QString m_video;
};

int main(int argc, char **argv)
{
    if (argc >= 4 && qstrcmp(argv[1], oneRunFlag) == 0)
        return oneRun(1, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QCoreApplication app(argc, argv);
    AppExitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_app_exit.moc"
