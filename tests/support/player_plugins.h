#pragma once
// The host's video output and display wake plugins, registered once for a test program, and the main
// of a window test that shows video.

#include "engine/plugin_registry.h"
#include "plugins/video_output/video_output_plugin.h"
#include "plugins/wakelock/wakelock_plugin.h"
#include "support/qml_warning_gate.h"

#include <QGuiApplication>

namespace velcarion::test {

inline void registerPlayerPlugins()
{
    static PluginRegistrar videoOutput(QString::fromLatin1(VideoOutputPlugin::className), nullptr);
    static PluginRegistrar wakelock(QString::fromLatin1(WakelockPlugin::className), nullptr);
    VideoOutputPlugin::registerWithRegistrar(&videoOutput);
    WakelockPlugin::registerWithRegistrar(&wakelock);
}

} // namespace velcarion::test

// A window test (failed on QML warnings) whose video shares OpenGL contexts with the scene graph,
// as in the program.
#define VELCARION_SCREEN_TEST_MAIN(TestClass)                                                                          \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                                                    \
        QGuiApplication app(argc, argv);                                                                               \
        velcarion::test::registerPlayerPlugins();                                                                      \
        return velcarion::test::execWindowTest<TestClass>(argc, argv);                                                 \
    }
