/*
 * Keeps the chip's own shown volume in m_volume and derives the percent, the icons, the tooltip,
 * the boost flag and the lit presets from it. The slider, the presets and the mute toggle all use
 * the same two steps: they send the value to the player without waiting, then show it at once
 * through showValue, which emits volumeChanged only on a real change. The constructor gives
 * PlayerChipState the player's volume getter and signal. showValue and shownValue are the
 * overrides for its hooks. The stereo and loudness toggles flip their flags and hand a detached
 * updateAudioFilters run to the player.
 */
#include "screens/lecture/volume_control_state.h"

#include "core/logging.h"
#include "player/media_player.h"
#include "screens/lecture/player_refusal.h"

#include <cmath>

namespace velcarion {

// Reports within 0.5 of the shown volume (its own settings coming back) change nothing.
VolumeControlState::VolumeControlState(QObject *parent)
    : PlayerChipState(&MediaPlayer::volume, &MediaPlayer::volumeChanged, 0.5, parent)
{
}

// std::lround rounds to the nearest integer, so 149.4 gives 149 and 149.6 gives 150.
int VolumeControlState::roundedPercent(double volume) { return int(std::lround(volume)); }

QString VolumeControlState::icon() const
{
    // A value of zero or below counts as off. Below 50 is "down", so 49.9 gives volume_down and 50
    // gives volume_up.
    if (m_volume <= 0)
        return QStringLiteral("volume_off");
    return m_volume < 50 ? QStringLiteral("volume_down") : QStringLiteral("volume_up");
}

QString VolumeControlState::muteIcon() const
{
    return m_volume > 0 ? QStringLiteral("volume_up") : QStringLiteral("volume_off");
}

QString VolumeControlState::tooltip() const
{
    // The percent is rounded but boosted tests the raw value, so 100.4 reads "Volume: 100%
    // (Boosted)".
    QString text = QStringLiteral("Volume: %1%").arg(percent());
    if (boosted())
        text += QStringLiteral(" (Boosted)");
    return text;
}

QString VolumeControlState::loudnessLabel() const
{
    return m_loudnessBooster ? QStringLiteral("Loudness Booster: Active") : QStringLiteral("Loudness Booster: Off");
}

QString VolumeControlState::stereoLabel() const
{
    return m_dualStereo ? QStringLiteral("Dual Stereo (Both Ears): On") : QStringLiteral("Dual Stereo (Both Ears): Off");
}

QString VolumeControlState::presetLabel(int preset)
{
    return preset > 100 ? QStringLiteral("%1%⚡").arg(preset) : QStringLiteral("%1%").arg(preset);
}

// The test is strict, so 148.5 lights the 150 preset because it is 1.5 away, while 148 does not
// because it is exactly 2 away.
bool VolumeControlState::isPresetLit(int preset) const { return std::abs(m_volume - preset) < 2; }

void VolumeControlState::showValue(double v)
{
    // The exact compare lets a slider drag that lands on the same value emit nothing.
    if (v == m_volume)
        return;
    m_volume = v;
    emit volumeChanged();
}

void VolumeControlState::startSetVolume(double v)
{
    // Not awaited: the chip shows the value asked for until the player reports another or refuses it.
    if (m_player && !m_player->isDisposed())
        startOnPlayer(m_player->setVolume(v), volumeRefusedText(v));
}

void VolumeControlState::setVolume(double v)
{
    // The request goes first. showValue runs even without a live player, so the chip still moves
    // when nothing could be sent.
    startSetVolume(v);
    showValue(v);
}

void VolumeControlState::applyPreset(int preset)
{
    startSetVolume(preset);
    showValue(preset);
}

void VolumeControlState::toggleMute()
{
    if (m_volume > 0) {
        // The volume is stored before muting so that the next toggle can restore it. The signal
        // keeps bindings on volumeBeforeMute current.
        m_volumeBeforeMute = m_volume;
        emit volumeBeforeMuteChanged();
        startSetVolume(0);
        showValue(0);
        return;
    }
    // A remembered value of zero or below falls back to 100.
    const double restore = m_volumeBeforeMute > 0 ? m_volumeBeforeMute : 100;
    startSetVolume(restore);
    showValue(restore);
}

void VolumeControlState::toggleLoudness()
{
    m_loudnessBooster = !m_loudnessBooster;
    emit loudnessBoosterChanged();
    // Without a player only the flag and its label change. Nothing is sent.
    if (m_player)
        detach(m_player, updateAudioFilters());
}

void VolumeControlState::toggleStereo()
{
    m_dualStereo = !m_dualStereo;
    emit dualStereoChanged();
    if (m_player)
        detach(m_player, updateAudioFilters());
}

Task<void> VolumeControlState::updateAudioFilters()
{
    // The loudness flag is not read: "af" is emptied in either state. Failures end the run quietly.
    // Detached with the player as owner: the chip may go, the two settings still reach the player.
    QPointer<MediaPlayer> player = m_player;
    try {
        if (!player || player->isDisposed())
            co_return;
        // m_dualStereo is read when this line runs, so a quick second toggle is seen by whichever
        // run reaches it.
        const QString channels = m_dualStereo ? QStringLiteral("stereo") : QStringLiteral("auto-safe");
        co_await player->setStringProperty(QStringLiteral("audio-channels"), channels);
        if (!player)
            co_return;
        co_await player->setStringProperty(QStringLiteral("af"), QString());
    } catch (const std::exception &e) {
        qCDebug(lcPlayer).noquote() << "[VolumeControlButton] Audio settings not applied:" << e.what();
    }
}

} // namespace velcarion
