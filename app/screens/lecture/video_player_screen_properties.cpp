// The page's properties: the opener's fields, the holders, the download and the tab, and the flags
// that decide what the video area shows.

#include "screens/lecture/video_player_screen_state.h"

#include "listmodels/lecture_download_state.h"
#include "navigation/navigator.h"
#include "player/media_player.h"
#include "player/video_controller.h"
#include "providers/auth_provider.h"
#include "providers/curriculum_provider.h"
#include "providers/notes_qa_provider.h"
#include "services/download_manager.h"

#include <cmath>

namespace velcarion {

AuthProvider *VideoPlayerScreenState::authProvider() const { return m_auth; }
CurriculumProvider *VideoPlayerScreenState::curriculumProvider() const { return m_curriculum; }
DownloadManager *VideoPlayerScreenState::downloadManager() const { return m_downloads; }
NotesQaProvider *VideoPlayerScreenState::notesQaProvider() const { return m_notes; }
Navigator *VideoPlayerScreenState::navigator() const { return m_navigator; }
MediaPlayer *VideoPlayerScreenState::player() const { return m_player; }
VideoController *VideoPlayerScreenState::videoController() const { return m_videoController; }
// Read from the download state rather than stored here.
DownloadStatus VideoPlayerScreenState::downloadStatus() const { return m_downloadState->status(); }

// This has no equality check, so every assignment notifies and re-points the download state.
void VideoPlayerScreenState::setVideo(const VideoItem &video)
{
    m_video = video;
    emit videoChanged();
    followDownload();
}

void VideoPlayerScreenState::setModule(const ModuleItem &module)
{
    m_module = module;
    emit moduleChanged();
}

void VideoPlayerScreenState::setOfflineOnly(bool on)
{
    if (on == m_offlineOnly)
        return;
    m_offlineOnly = on;
    emit offlineOnlyChanged();
}

void VideoPlayerScreenState::setForceStream(bool on)
{
    if (on == m_forceStream)
        return;
    m_forceStream = on;
    emit forceStreamChanged();
}

// All five holders share holdersChanged. A binding on any one of them is re-evaluated when any
// holder changes.
void VideoPlayerScreenState::setAuthProvider(AuthProvider *auth)
{
    m_auth = auth;
    emit holdersChanged();
}

void VideoPlayerScreenState::setCurriculumProvider(CurriculumProvider *curriculum)
{
    m_curriculum = curriculum;
    emit holdersChanged();
}

// The download state must follow the new manager, as in setVideo.
void VideoPlayerScreenState::setDownloadManager(DownloadManager *downloads)
{
    m_downloads = downloads;
    emit holdersChanged();
    followDownload();
}

void VideoPlayerScreenState::setNotesQaProvider(NotesQaProvider *notes)
{
    m_notes = notes;
    emit holdersChanged();
}

void VideoPlayerScreenState::setNavigator(Navigator *navigator)
{
    m_navigator = navigator;
    emit holdersChanged();
}

// The manager is set first, then the subject and the video id.
void VideoPlayerScreenState::followDownload()
{
    m_downloadState->setDownloadManager(m_downloads);
    m_downloadState->setSubject(m_video.moduleKey);
    m_downloadState->setVideoId(m_video.id);
}

void VideoPlayerScreenState::setTabIndex(int index)
{
    // With tabCount 3, setTabIndex(3) and setTabIndex(-1) are ignored, as is the current index.
    if (index < 0 || index >= tabCount() || index == m_tabIndex)
        return;
    m_tabIndex = index;
    emit tabIndexChanged();
}

void VideoPlayerScreenState::setLoading(bool on)
{
    if (on == m_isLoading)
        return;
    m_isLoading = on;
    emit isLoadingChanged();
    // Each flag setter recomputes playbackState, so the view reads one derived value.
    updatePlaybackState();
}

void VideoPlayerScreenState::setLocked(bool on)
{
    if (on == m_isLocked)
        return;
    m_isLocked = on;
    emit isLockedChanged();
    updatePlaybackState();
}

void VideoPlayerScreenState::setError(std::optional<QString> text)
{
    // std::optional comparison: nullopt and an empty string differ. setError("") therefore counts
    // as a failure, and hasError becomes true.
    if (text == m_errorMessage)
        return;
    m_errorMessage = std::move(text);
    emit errorMessageChanged();
    updatePlaybackState();
}

void VideoPlayerScreenState::stopLoadingWithError(const QString &text)
{
    // Loading is cleared before the error is set. Each step recomputes the state, and Failed
    // outranks Loading either way.
    setLoading(false);
    setError(text);
}

void VideoPlayerScreenState::failIfMounted(const QString &text)
{
    // Used by callbacks that can run after dispose, such as loadFailed and failures after an
    // await.
    if (m_mounted)
        stopLoadingWithError(text);
}

void VideoPlayerScreenState::setOfflineMode(bool on)
{
    if (on == m_isOfflineMode)
        return;
    m_isOfflineMode = on;
    emit isOfflineModeChanged();
}

void VideoPlayerScreenState::setPosition(double seconds)
{
    if (seconds == m_position)
        return;
    // m_position is stored even when no signal follows, so a read always sees the latest value.
    m_position = seconds;
    // libmpv reports the position with every frame. What shows it (whole seconds, a seek bar) is told
    // at each new second and every quarter second between: each notification costs the window a
    // frame synchronised with the GUI thread.
    if (std::floor(seconds) == std::floor(m_notifiedPosition) && std::abs(seconds - m_notifiedPosition) < 0.25)
        return;
    m_notifiedPosition = seconds;
    emit positionChanged();
}

void VideoPlayerScreenState::setDuration(double seconds)
{
    // An exact comparison: any different duration notifies.
    if (seconds == m_duration)
        return;
    m_duration = seconds;
    emit durationChanged();
}

void VideoPlayerScreenState::setPlaying(bool on)
{
    if (on == m_isPlaying)
        return;
    m_isPlaying = on;
    emit isPlayingChanged();
    updatePlaybackState();
}

void VideoPlayerScreenState::setBuffering(bool on)
{
    if (on == m_isBuffering)
        return;
    m_isBuffering = on;
    emit isBufferingChanged();
    updatePlaybackState();
}

void VideoPlayerScreenState::updatePlaybackState()
{
    PlaybackState state = PlaybackState::Paused;
    // The first matching flag wins, from Locked down to Playing; none gives Paused. Loading and
    // buffering together give Loading, and a lock with an error gives Locked.
    if (m_isLocked)
        state = PlaybackState::Locked;
    else if (m_errorMessage)
        state = PlaybackState::Failed;
    else if (m_isLoading)
        state = PlaybackState::Loading;
    else if (m_isBuffering)
        state = PlaybackState::Buffering;
    else if (m_isPlaying)
        state = PlaybackState::Playing;
    // Flag changes that leave the derived state as it was do not notify.
    if (state == m_playbackState)
        return;
    m_playbackState = state;
    emit playbackStateChanged();
}

} // namespace velcarion
