// CPU time of playing a 20 s 1080p H.264 lecture in the application's video view, against Debian's
// mpv player with the same video output (mpv's OpenGL renderer) into the same X display. Each
// player runs as a child process to the end of the file; its user + system time comes from wait4.
//
// Run by hand under one Xvfb display, from a Release build:
//   xvfb-run -a -s "-screen 0 1920x1080x24" <build>/bin/bench_player [runs] [WIDTHxHEIGHT]
// Prints each run and the ratio of the medians (view / mpv).

#include "engine/plugin_registry.h"
#include "player/media_player.h"
#include "player/video_controller.h"
#include "player/video_view.h"
#include "plugins/video_output/video_output_plugin.h"
#include "plugins/wakelock/wakelock_plugin.h"
#include "support/child_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QTimer>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace velcarion;
using namespace velcarion::bench;

namespace {

const char *const viewFlag = "--play-in-view";

// The child: one window whose only content is a VideoView, playing the file once to its end.
int playInView(int argc, char **argv, const QString &file, QSize size)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    static PluginRegistrar videoOutput(QString::fromLatin1(VideoOutputPlugin::className), nullptr);
    static PluginRegistrar wakelock(QString::fromLatin1(WakelockPlugin::className), nullptr);
    VideoOutputPlugin::registerWithRegistrar(&videoOutput);
    WakelockPlugin::registerWithRegistrar(&wakelock);

    QQuickWindow window;
    window.resize(size);
    auto *player = new MediaPlayer(&app);
    auto *controller = new VideoController(player, &app);
    auto *view = new VideoView(window.contentItem());
    view->setSize(size);
    view->setController(controller);
    window.show();

    int status = 1;
    bool started = false;
    // At the end of the file libmpv pauses (keep-open), which ends the run.
    QObject::connect(player, &MediaPlayer::playingChanged, &app, [&](bool playing) {
        if (playing) {
            started = true;
        } else if (started && player->duration() > 0 && player->position() > player->duration() - 1.0) {
            status = 0;
            app.quit();
        }
    });
    detach(&app, [](MediaPlayer *p, QString f, int *s) -> Task<void> {
        try {
            co_await p->setStringProperty(QStringLiteral("ao"), QStringLiteral("null"));
            co_await p->setStringProperty(QStringLiteral("keep-open"), QStringLiteral("yes"));
            // BENCH_MPV_LOG=<file> keeps libmpv's verbose log of the run, to compare with mpv -v.
            if (qEnvironmentVariableIsSet("BENCH_MPV_LOG"))
                co_await p->setStringProperty(QStringLiteral("log-file"), qEnvironmentVariable("BENCH_MPV_LOG"));
            co_await p->open(f);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "open failed: %s\n", e.what());
            *s = 2;
            QCoreApplication::exit(2);
        }
    }(player, file, &status));
    QTimer::singleShot(120000, &app, [&] {
        std::fprintf(stderr, "playback did not end\n");
        app.exit(3);
    });
    app.exec();
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && qstrcmp(argv[1], viewFlag) == 0) {
        const QStringList dims = QString::fromLocal8Bit(argv[3]).split(QLatin1Char('x'));
        return playInView(1, argv, QString::fromLocal8Bit(argv[2]), QSize(dims.value(0).toInt(), dims.value(1).toInt()));
    }
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string size = argc > 2 ? argv[2] : "1280x720";
    const std::string lecture = makeLecture1080p().toStdString();
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::string width = size.substr(0, size.find('x'));
    const std::string height = size.substr(size.find('x') + 1);

    const std::vector<std::string> mpv = mpvCommand(size, lecture);
    const std::vector<std::string> view{self, viewFlag, lecture, size};

    std::printf("lecture %s, window %sx%s, %d runs each\n", lecture.c_str(), width.c_str(), height.c_str(), runs);
    CpuRuns cpu;
    if (!compareCpuWithMpv(runs, "view", [&] { return view; }, mpv, cpu))
        return 1;
    const double ratio = median(cpu.ours) / median(cpu.mpv);
    std::printf("median cpu: view %.2f s, mpv %.2f s, ratio %.2f (goal <= 1.20)\n", median(cpu.ours), median(cpu.mpv), ratio);
    return 0;
}
