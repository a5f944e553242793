#pragma once
// The host's video output and display wake plugins, registered once for a test program.

#include "engine/plugin_registry.h"
#include "plugins/video_output/video_output_plugin.h"
#include "plugins/wakelock/wakelock_plugin.h"

namespace velcarion::test {

inline void registerPlayerPlugins()
{
    static PluginRegistrar videoOutput(QString::fromLatin1(VideoOutputPlugin::className), nullptr);
    static PluginRegistrar wakelock(QString::fromLatin1(WakelockPlugin::className), nullptr);
    VideoOutputPlugin::registerWithRegistrar(&videoOutput);
    WakelockPlugin::registerWithRegistrar(&wakelock);
}

} // namespace velcarion::test
