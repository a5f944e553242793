#pragma once
// Names of the method channels between the application library and the native side. Both ends
// include this file; tests replace a plugin by installing their own handler on the same name
// (BinaryMessenger::setHandler).

namespace velcarion::channels {

// Native plugins, in the host's registration order.
inline constexpr const char *deviceInfo = "velcarion/device_info";           // 1
inline constexpr const char *googleSignIn = "velcarion/google_sign_in";      // 2
// 3: video libraries registers no channel.
inline constexpr const char *videoOutput = "velcarion/video_output";         // 4
inline constexpr const char *packageInfo = "velcarion/package_info";         // 5
inline constexpr const char *documentsFolder = "velcarion/documents_folder"; // 6
inline constexpr const char *preferences = "velcarion/preferences";          // 7
inline constexpr const char *urlLauncher = "velcarion/url_launcher";         // 8
inline constexpr const char *wakelock = "velcarion/wakelock";                // 9

// The engine's own system channels, answered by EngineViewController.
inline constexpr const char *platform = "velcarion/platform";   // orientations, system UI mode, close
inline constexpr const char *lifecycle = "velcarion/lifecycle"; // application lifecycle states

} // namespace velcarion::channels
