#pragma once
// What the volume and speed chips of the lecture controls share: one player, given once by the view,
// whose value the chip starts from and then follows, ignoring reports within a tolerance of what it
// shows (its own settings coming back).

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class MediaPlayer;

class PlayerChipState : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_MOC_INCLUDE("player/media_player.h")

    Q_PROPERTY(velcarion::MediaPlayer *player READ player WRITE setPlayer NOTIFY playerChanged REQUIRED FINAL)

public:
    ~PlayerChipState() override;

    MediaPlayer *player() const { return m_player; }
    // A player starts the state: its current value, then its reports.
    void setPlayer(MediaPlayer *player);

signals:
    void playerChanged();

protected:
    using Reading = double (MediaPlayer::*)() const;
    using Report = void (MediaPlayer::*)(double);

    PlayerChipState(Reading reading, Report report, double tolerance, QObject *parent);

    // The value the chip shows, and showing another.
    virtual double shownValue() const = 0;
    virtual void showValue(double value) = 0;

    QPointer<MediaPlayer> m_player;

private:
    Reading m_reading;
    Report m_report;
    double m_tolerance;
    QMetaObject::Connection m_subscription;
};

} // namespace velcarion
