#pragma once
// The volume chip of the lecture controls: shows the player's volume (0 to 200 %, boosted above 100),
// mutes and unmutes with a memory of its own, applies presets and the slider, and sets the stereo
// ("audio-channels") and filter ("af") properties when its toggles change. Each chip instance (the
// normal and the fullscreen controls) has its own state and starts from the player's current volume.

#include "engine/task.h"
#include "screens/lecture/player_chip_state.h"

#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class VolumeControlState : public velcarion::PlayerChipState {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged FINAL)
    Q_PROPERTY(int percent READ percent NOTIFY volumeChanged FINAL)
    Q_PROPERTY(bool boosted READ boosted NOTIFY volumeChanged FINAL)
    Q_PROPERTY(QString icon READ icon NOTIFY volumeChanged FINAL)
    Q_PROPERTY(QString muteIcon READ muteIcon NOTIFY volumeChanged FINAL)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY volumeChanged FINAL)
    Q_PROPERTY(double volumeBeforeMute READ volumeBeforeMute NOTIFY volumeBeforeMuteChanged FINAL)
    Q_PROPERTY(bool loudnessBooster READ loudnessBooster NOTIFY loudnessBoosterChanged FINAL)
    Q_PROPERTY(QString loudnessLabel READ loudnessLabel NOTIFY loudnessBoosterChanged FINAL)
    Q_PROPERTY(bool dualStereo READ dualStereo NOTIFY dualStereoChanged FINAL)
    Q_PROPERTY(QString stereoLabel READ stereoLabel NOTIFY dualStereoChanged FINAL)
    Q_PROPERTY(QList<int> presets READ presets CONSTANT FINAL)

public:
    explicit VolumeControlState(QObject *parent = nullptr);

    double volume() const { return m_volume; }
    int percent() const { return roundedPercent(m_volume); }
    bool boosted() const { return m_volume > 100; }
    QString icon() const;
    QString muteIcon() const;
    QString tooltip() const;
    double volumeBeforeMute() const { return m_volumeBeforeMute; }
    bool loudnessBooster() const { return m_loudnessBooster; }
    QString loudnessLabel() const;
    bool dualStereo() const { return m_dualStereo; }
    QString stereoLabel() const;
    QList<int> presets() const { return {50, 100, 150, 200}; }

    // The slider moved to v (every change while dragging).
    Q_INVOKABLE void setVolume(double v);
    Q_INVOKABLE void applyPreset(int preset);
    // Mutes (remembering the volume), or restores the remembered volume (100 when there is none).
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void toggleLoudness();
    Q_INVOKABLE void toggleStereo();
    // Lit while the volume is within 2 of the preset.
    Q_INVOKABLE bool isPresetLit(int preset) const;
    // "150%⚡" above 100, "50%" otherwise.
    Q_INVOKABLE static QString presetLabel(int preset);

    // Halves away from zero: 99.5 gives 100.
    static int roundedPercent(double volume);

signals:
    void volumeChanged();
    void volumeBeforeMuteChanged();
    void loudnessBoosterChanged();
    void dualStereoChanged();

protected:
    double shownValue() const override { return m_volume; }
    void showValue(double v) override;

private:
    void startSetVolume(double v);
    Task<void> updateAudioFilters();

    double m_volume = 100;
    double m_volumeBeforeMute = 100;
    bool m_loudnessBooster = true;
    bool m_dualStereo = true;
};

} // namespace velcarion
