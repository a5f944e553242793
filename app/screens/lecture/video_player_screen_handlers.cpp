// The page's handlers: the player's controls, back, fullscreen and the access refresh.

#include "screens/lecture/video_player_screen_state.h"

#include "core/logging.h"
#include "navigation/navigator.h"
#include "player/media_player.h"
#include "providers/auth_provider.h"
#include "screens/lecture/lecture_system_channels.h"
#include "screens/lecture/player_refusal.h"
#include "widgets/shell_overlay.h"

#include <QColor>

#include <cmath>

namespace velcarion {

namespace {

// The snack bar colour used when the access refresh still finds no enrolment.
const QColor amber(0xFFFFC107);

QString unusablePlayerText(const MediaPlayer *player)
{
    // seek and setVolume pass nullptr, so they always get the closed text. Only playOrPause can
    // reach the startError text.
    if (!player || player->isDisposed())
        return QStringLiteral("The player has been closed");
    return QStringLiteral("libmpv could not be started: ") + player->startError();
}

void showSnackBar(const QString &text, const QColor &color)
{
    ShellOverlay::instance()->showSnackBar(text, color);
}

} // namespace

// ---- the player from QML

void VideoPlayerScreenState::seek(double seconds)
{
    // Negative targets become 0, and the refusal names the clamped target: seek(-3) reports 0.
    const double target = std::max(0.0, seconds);
    if (!m_player) {
        showPlayerRefusal(seekRefusedText(target), unusablePlayerText(nullptr));
        return;
    }
    // Not awaited. Owned by this state, so a refusal reported after the page has gone is not
    // shown.
    detach(this, reportPlayerRefusal(m_player->seek(target), seekRefusedText(target)));
}

// A note at 125.7 s seeks to 125.
void VideoPlayerScreenState::seekToNote(double videoTimestamp) { seek(std::floor(videoTimestamp)); }

void VideoPlayerScreenState::setVolume(double volume)
{
    if (!m_player) {
        showPlayerRefusal(volumeRefusedText(volume), unusablePlayerText(nullptr));
        return;
    }
    // The volume is passed on unclamped. Any range check is left to the player.
    detach(this, reportPlayerRefusal(m_player->setVolume(volume), volumeRefusedText(volume)));
}

void VideoPlayerScreenState::playOrPause()
{
    // This also needs a native handle. The call itself is not watched for failure.
    if (!m_player || m_player->isDisposed() || !m_player->handle()) {
        showPlayerRefusal(playPauseRefusedText(), unusablePlayerText(m_player));
        return;
    }
    m_player->playOrPause();
}

// ---- navigation and fullscreen

void VideoPlayerScreenState::goBack()
{
    if (m_navigator)
        m_navigator->pop();
}

void VideoPlayerScreenState::enterFullscreen()
{
    // Repeated requests are ignored, as are requests before initState or after dispose. The flag
    // is set and announced before the system request, so the view switches at once.
    if (m_fullscreen || !m_mounted)
        return;
    m_fullscreen = true;
    emit fullscreenChanged();
    detach(this, LectureSystemChannels::askFullscreen(true));
}

void VideoPlayerScreenState::exitFullscreen()
{
    // This does not check m_mounted, so leaving fullscreen still works after dispose.
    if (!m_fullscreen)
        return;
    m_fullscreen = false;
    emit fullscreenChanged();
    detach(this, LectureSystemChannels::askFullscreen(false));
}

// ---- access

Task<void> VideoPlayerScreenState::askAccess()
{
    // Copied so the provider can be checked after it goes away during the await. A failed refresh
    // is only logged, and the check below still runs.
    QPointer<AuthProvider> auth = m_auth;
    if (auth) {
        try {
            co_await auth->refreshEntitlements();
        } catch (const std::exception &e) {
            qCDebug(lcScreens).noquote() << "[VideoPlayerScreen] Access refresh failed:" << e.what();
        }
    }
    // The page closed while awaiting: no snack bar and no retry.
    if (!m_mounted)
        co_return;
    if (hasAccess()) {
        showSnackBar(QStringLiteral("Access verified! Starting playback..."), ShellOverlay::successColor());
        // retry runs initPlayback again, which re-reads hasAccess in mayOpen.
        retry();
    } else {
        showSnackBar(QStringLiteral("Account status refreshed. Please ensure you are logged into your enrolled account."),
                     amber);
    }
}

void VideoPlayerScreenState::refreshAccess() { detach(this, askAccess()); }

} // namespace velcarion
