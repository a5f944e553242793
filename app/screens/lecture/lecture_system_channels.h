#pragma once
// The lecture page on the engine's system channels. While it listens, the application going to the
// background (on the desktop: the window minimized) pauses the page's player; whoever listened on
// the lifecycle channel before keeps hearing every state, and has the channel back when it stops.
// On the platform channel it asks for the fullscreen page's system UI mode and orientations, and
// for the normal ones again; a refusal only reaches the log.

#include "engine/method_channel.h"
#include "engine/task.h"

#include <memory>

namespace velcarion {

class MediaPlayer;

class LectureSystemChannels {
public:
    LectureSystemChannels() = default;
    ~LectureSystemChannels();
    LectureSystemChannels(const LectureSystemChannels &) = delete;
    LectureSystemChannels &operator=(const LectureSystemChannels &) = delete;

    void listenToLifecycle(MediaPlayer *player);
    void stopListeningToLifecycle();

    // The immersive mode and the landscape orientations, or edge-to-edge and portrait: both
    // requests go out at once and are awaited together.
    static Task<void> askFullscreen(bool on);
    // Portrait and edge-to-edge as the page closes. Not awaited: the page may be going away, so
    // the requests belong to the application.
    static void restoreNormalWindow();

private:
    // Shared with the handler: a handler installed after it may still pass states on to it.
    std::shared_ptr<bool> m_listening;
    MethodCallHandler m_previousHandler;
};

} // namespace velcarion
