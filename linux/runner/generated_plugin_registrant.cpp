/*
 * Registers each native plugin with a registrar the given registry hands out under that plugin's
 * class name, one plugin after another in a fixed order. Each plugin installs its channel handlers
 * in its own registerWithRegistrar. The video-libraries entry only has its registrar requested, so
 * the registry learns that name while nothing is installed for it.
 */
#include "generated_plugin_registrant.h"

#include "engine/plugin_registry.h"
#include "plugins/device_info/device_info_plugin.h"
#include "plugins/documents_folder/documents_folder_plugin.h"
#include "plugins/google_sign_in/google_sign_in_plugin.h"
#include "plugins/package_info/package_info_plugin.h"
#include "plugins/preferences/preferences_plugin.h"
#include "plugins/url_launcher/url_launcher_plugin.h"
#include "plugins/video_libraries/video_libraries_plugin.h"
#include "plugins/video_output/video_output_plugin.h"
#include "plugins/wakelock/wakelock_plugin.h"

namespace velcarion {

// registry must be non-null because it is dereferenced for every plugin. MainWindow::awakeFromNib
// passes its view controller here only after attaching it to the window, so plugins that use their
// registrar's controller find it in place.
void RegisterGeneratedPlugins(PluginRegistry *registry)
{
    // 1 device information
    DeviceInfoPlugin::registerWithRegistrar(registry->registrarForPlugin(DeviceInfoPlugin::className));
    // 2 Google sign-in
    GoogleSignInPlugin::registerWithRegistrar(registry->registrarForPlugin(GoogleSignInPlugin::className));
    // 3 video libraries: the registrar is asked for, nothing is registered with it.
    registry->registrarForPlugin(VideoLibrariesPlugin::className);
    // 4 video output
    VideoOutputPlugin::registerWithRegistrar(registry->registrarForPlugin(VideoOutputPlugin::className));
    // 5 package information
    PackageInfoPlugin::registerWithRegistrar(registry->registrarForPlugin(PackageInfoPlugin::className));
    // 6 documents folder
    DocumentsFolderPlugin::registerWithRegistrar(registry->registrarForPlugin(DocumentsFolderPlugin::className));
    // 7 preferences
    PreferencesPlugin::registerWithRegistrar(registry->registrarForPlugin(PreferencesPlugin::className));
    // 8 URL opening
    UrlLauncherPlugin::registerWithRegistrar(registry->registrarForPlugin(UrlLauncherPlugin::className));
    // 9 display wake
    WakelockPlugin::registerWithRegistrar(registry->registrarForPlugin(WakelockPlugin::className));
}

} // namespace velcarion
