// The whole lecture page (controls hidden, the account text moving) playing a 20 s 1080p lecture
// from its downloaded file:
//   1. CPU time of the page's process against Debian's mpv playing the same file in a window of the
//      same size on the same display (goal: at most 1.3 times mpv's);
//   2. the UI thread's longest stall and the 99th percentile of frame intervals while another
//      lecture downloads from a local nginx at full loopback speed, against playing alone (goals: no
//      stall over 16 ms, p99 within 1.2 times playing alone).
// Each player runs as a child process; the page's child keeps its preferences and documents folder
// in a temporary HOME and fetches its lectures from the nginx started here.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" <build>/bin/bench_lecture [runs] [WIDTHxHEIGHT]

#include "core/settings.h"
#include "models/module_item.h"
#include "models/video_item.h"
#include "player/media_player.h"
#include "plugins/documents_folder/documents_folder_plugin.h"
#include "plugins/preferences/preferences_plugin.h"
#include "screens/lecture/video_player_screen_state.h"
#include "services/download_manager.h"
#include "support/await_task.h"
#include "support/child_process.h"
#include "support/local_nginx.h"
#include "support/player_plugins.h"
#include "velcarion_app.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace velcarion;
using namespace velcarion::bench;

namespace {

const char *const pageFlag = "--play-page";

const char *pageQml = R"(
import QtQuick
import QtQuick.Controls
import Velcarion
Window {
    id: root
    visible: true
    color: "black"
    property var lecture
    property var lectureModule
    VideoPlayerScreen {
        objectName: "page"
        anchors.fill: parent
        video: root.lecture
        module: root.lectureModule
        offlineOnly: true
        forceStream: false
    }
}
)";

VideoItem benchLecture(const QString &id, const QString &file)
{
    return VideoItem(id, QStringLiteral("Bench lecture ") + id, file, 20, QStringLiteral("/") + file, QString(),
                     QStringLiteral("bench"));
}

// The child: the page in a window of size, playing the downloaded lecture once to its end. With
// report set it measures the UI thread's stalls and the frame intervals into that file; with
// download set another lecture downloads meanwhile.
int playPage(int argc, char **argv, const QString &base, QSize size, const QString &report, bool download)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    test::registerPlayerPlugins();
    PreferencesPlugin::install(QDir::home().filePath(QStringLiteral("preferences.ini")));
    DocumentsFolderPlugin::install();
    SettingsValues settings = Settings::get();
    settings.platformBaseUrl = base;
    Settings::override(settings);
    VelcarionApp root(nullptr);

    const VideoItem lecture = benchLecture(QStringLiteral("v1"), QStringLiteral("lecture.mp4"));
    DownloadManager &downloads = DownloadManager::instance();
    test::awaitTask(downloads.init(), 30000);
    test::awaitTask(downloads.startDownload(lecture), 60000);
    if (!downloads.isDownloaded(lecture.moduleKey, lecture.id)) {
        std::fprintf(stderr, "the lecture could not be downloaded from %s\n", qPrintable(base));
        return 2;
    }
    if (download) {
        Task<void> other = downloads.startDownload(benchLecture(QStringLiteral("v2"), QStringLiteral("big.enc")));
    }

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(pageQml, QUrl());
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{QStringLiteral("lecture"), QVariant::fromValue(lecture)},
         {QStringLiteral("lectureModule"),
          QVariant::fromValue(ModuleItem(lecture.moduleKey, QStringLiteral("Bench module"), 1, {lecture}))},
         {QStringLiteral("width"), size.width()},
         {QStringLiteral("height"), size.height()}}));
    auto *window = qobject_cast<QQuickWindow *>(object.get());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 2;
    }
    auto *page = window->findChild<QQuickItem *>(QStringLiteral("page"));
    auto *state = page->property("screenState").value<VideoPlayerScreenState *>();

    // Frame intervals on the render thread; the UI thread's stalls by a 1 ms timer's lateness.
    QMutex guard;
    std::vector<qint64> frames;
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = -1;
    qint64 longestStall = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    bool measuring = false;
    if (!report.isEmpty()) {
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [&] {
                QMutexLocker lock(&guard);
                if (measuring)
                    frames.push_back(clock.nsecsElapsed());
            },
            Qt::DirectConnection);
        QObject::connect(&probe, &QTimer::timeout, &app, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (measuring && lastTick >= 0)
                longestStall = std::max(longestStall, now - lastTick);
            lastTick = now;
        });
        probe.start();
    }

    int status = 1;
    bool started = false;
    QObject::connect(state, &VideoPlayerScreenState::isPlayingChanged, &app, [&] {
        MediaPlayer *player = state->player();
        if (state->isPlaying()) {
            started = true;
            // The first seconds (loading, the first frames) are left out of the figures.
            QTimer::singleShot(2000, &app, [&] {
                QMutexLocker lock(&guard);
                measuring = true;
            });
        } else if (started) {
            status = 0;
            app.quit();
        }
        Q_UNUSED(player)
    });
    QObject::connect(state, &VideoPlayerScreenState::durationChanged, &app, [] {});
    // libmpv goes idle at the end of the file: the playing state turns false.
    QTimer::singleShot(120000, &app, [&] {
        std::fprintf(stderr, "playback did not end\n");
        app.exit(3);
    });
    app.exec();
    {
        QMutexLocker lock(&guard);
        measuring = false;
    }
    if (!report.isEmpty()) {
        std::vector<double> intervals;
        for (size_t i = 1; i < frames.size(); ++i)
            intervals.push_back((frames[i] - frames[i - 1]) / 1e6);
        std::sort(intervals.begin(), intervals.end());
        const double p99 = intervals.empty() ? 0 : intervals[std::min(intervals.size() - 1, intervals.size() * 99 / 100)];
        QFile out(report);
        if (out.open(QIODevice::WriteOnly))
            out.write(QByteArray::number(longestStall / 1e6 - 1.0, 'f', 2) + ' ' + QByteArray::number(p99, 'f', 2) + ' '
                      + QByteArray::number(qint64(intervals.size())) + '\n');
    }
    return status;
}

struct Smoothness {
    double stallMs = 0;
    double p99Ms = 0;
    int frames = 0;
};

Smoothness readReport(const QString &path)
{
    QFile file(path);
    Smoothness s;
    if (!file.open(QIODevice::ReadOnly))
        return s;
    const QList<QByteArray> parts = file.readAll().trimmed().split(' ');
    s.stallMs = parts.value(0).toDouble();
    s.p99Ms = parts.value(1).toDouble();
    s.frames = parts.value(2).toInt();
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 6 && qstrcmp(argv[1], pageFlag) == 0) {
        const QStringList dims = QString::fromLocal8Bit(argv[3]).split(QLatin1Char('x'));
        const QString report = QString::fromLocal8Bit(argv[4]);
        return playPage(1, argv, QString::fromLocal8Bit(argv[2]), QSize(dims.value(0).toInt(), dims.value(1).toInt()),
                        report == QLatin1String("-") ? QString() : report, qstrcmp(argv[5], "download") == 0);
    }
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string size = argc > 2 ? argv[2] : "1280x800";

    const QString nginxProgram = ensureNginx();
    QTemporaryDir dir;
    const QString www = dir.filePath(QStringLiteral("www"));
    QDir().mkpath(www);
    const QString lecture = makeLecture1080p();
    if (!QFile::copy(lecture, www + QStringLiteral("/lecture.mp4")))
        fail(QStringLiteral("cannot copy the lecture"));
    std::printf("generating the 1 GiB lecture for the concurrent download...\n");
    std::fflush(stdout);
    generateSource(www + QStringLiteral("/big.enc"), 1024 * MiB);
    LocalNginx nginx(nginxProgram, www, dir.filePath(QStringLiteral("nginx")), freeLoopbackPort());
    const std::string base = nginx.url(QString()).toStdString();
    const std::string self = QCoreApplication::applicationFilePath().toStdString();

    // Each child gets a fresh HOME: nothing downloaded, no preferences.
    int child = 0;
    const auto freshHome = [&] {
        const QString home = dir.filePath(QStringLiteral("home%1").arg(++child));
        QDir().mkpath(home + QStringLiteral("/Documents"));
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
        qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    };

    std::printf("lecture %s, window %s, %d runs each\n", qPrintable(lecture), size.c_str(), runs);
    CpuRuns cpu;
    const auto page = [&]() -> std::vector<std::string> {
        freshHome();
        return {self, pageFlag, base, size, "-", "alone"};
    };
    if (!compareCpuWithMpv(runs, "page", page, mpvCommand(size, lecture.toStdString()), cpu))
        return 1;
    std::printf("median cpu: page %.2f s, mpv %.2f s, ratio %.2f (goal <= 1.30)\n\n", median(cpu.ours), median(cpu.mpv),
                median(cpu.ours) / median(cpu.mpv));

    std::vector<double> aloneStall, aloneP99, busyStall, busyP99;
    for (int i = 0; i < runs; ++i) {
        for (const char *mode : {"alone", "download"}) {
            freshHome();
            const QString report = dir.filePath(QStringLiteral("report-%1-%2").arg(i).arg(QString::fromLatin1(mode)));
            const Run r = measure({self, pageFlag, base, size, report.toStdString(), mode});
            const Smoothness s = readReport(report);
            std::printf("%-8s run %d: longest UI stall %.2f ms, frame interval p99 %.2f ms (%d frames), exit %d\n", mode,
                        i + 1, s.stallMs, s.p99Ms, s.frames, r.status);
            std::fflush(stdout);
            if (r.status != 0)
                return 1;
            const bool alone = qstrcmp(mode, "alone") == 0;
            (alone ? aloneStall : busyStall).push_back(s.stallMs);
            (alone ? aloneP99 : busyP99).push_back(s.p99Ms);
        }
    }
    std::printf("while downloading: worst UI stall %.2f ms (goal <= 16), p99 frame interval %.2f ms against %.2f ms "
                "alone, ratio %.2f (goal <= 1.20)\n",
                *std::max_element(busyStall.begin(), busyStall.end()), median(busyP99), median(aloneP99),
                median(busyP99) / median(aloneP99));
    std::printf("alone: worst UI stall %.2f ms\n", *std::max_element(aloneStall.begin(), aloneStall.end()));
    return 0;
}
