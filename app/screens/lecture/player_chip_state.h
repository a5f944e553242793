#pragma once
// What the volume and speed chips of the lecture controls share: one player, given once by the view,
// whose value the chip starts from and then follows, ignoring reports within a tolerance of what it
// shows (its own settings coming back). A change the player refuses is shown to the student.

#include "engine/task.h"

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

    // Starts operation, the player's change for the value the chip now shows (not awaited). When
    // the player refuses it, the student is told what could not be done (refused) and the chip goes
    // back to the player's value.
    void startOnPlayer(Task<void> operation, QString refused);

    QPointer<MediaPlayer> m_player;

private:
    Task<void> followRefusal(Task<void> operation, QString refused);

    Reading m_reading;
    Report m_report;
    double m_tolerance;
    QMetaObject::Connection m_subscription;
};

} // namespace velcarion
