#pragma once
// Shared by the player tests: media made by ffmpeg into a temporary folder, a player with its
// controller, the native video-output and display-wake plugins registered as the host registers them,
// and a main() that shares OpenGL contexts with the scene graph like the host does.

#include "support/await_task.h"
#include "support/player_plugins.h"
#include "support/qml_warning_gate.h"

#include "player/media_player.h"
#include "player/video_controller.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>

namespace velcarion::test {

// A video of seconds length at 25 fps with a 440 Hz tone; source is an ffmpeg lavfi graph that draws
// the picture (its size included), e.g. "testsrc2=size=320x240". Returns the file path.
inline QString makeVideo(const QString &dir, const QString &name, double seconds, const QString &source)
{
    const QString path = dir + QLatin1Char('/') + name;
    const QString duration = QString::number(seconds, 'f', 2);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source,
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440"),
                  QStringLiteral("-t"), duration, QStringLiteral("-r"), QStringLiteral("25"),
                  QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                  QStringLiteral("-g"), QStringLiteral("25"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                  QStringLiteral("-movflags"), QStringLiteral("+faststart"), path});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        qFatal("ffmpeg could not make %s: %s", qPrintable(path), ffmpeg.readAllStandardError().constData());
    return path;
}

// Red over blue, 320x240: top and bottom halves tell orientation, the aspect tells the fit.
inline QString redOverBlueSource()
{
    return QStringLiteral("color=c=red:size=320x240:rate=25,drawbox=x=0:y=120:w=320:h=120:color=blue:t=fill");
}


// A player with its video controller, as the lecture screen makes them; no audio device here.
struct Rig {
    MediaPlayer player;
    VideoController controller{&player};
    Rig() { awaitTask(player.setStringProperty(QStringLiteral("ao"), QStringLiteral("null"))); }
    ~Rig()
    {
        if (!player.isDisposed())
            awaitTask(player.dispose());
    }
};

} // namespace velcarion::test

#define VELCARION_PLAYER_TEST_MAIN(TestClass)                                                                          \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                                                    \
        for (int i = 1; i < argc; ++i)                                                                                 \
            if (qstrcmp(argv[i], "-software-scene-graph") == 0) {                                                      \
                QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);                                          \
                for (int j = i; j + 1 < argc; ++j)                                                                     \
                    argv[j] = argv[j + 1];                                                                             \
                --argc;                                                                                                \
            }                                                                                                          \
        QGuiApplication app(argc, argv);                                                                               \
        velcarion::test::registerPlayerPlugins();                                                                      \
        return velcarion::test::execWindowTest<TestClass>(argc, argv);                                                 \
    }
