#pragma once
// The speed chip of the lecture controls: six speeds from 0.75 to 2.0, the chosen one set on the
// player at once; it follows speeds the player reports that differ by more than 0.01. Each chip
// instance has its own state and starts from the player's current speed.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class MediaPlayer;

class SpeedControlState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("player/media_player.h")

    Q_PROPERTY(velcarion::MediaPlayer *player READ player WRITE setPlayer NOTIFY playerChanged REQUIRED FINAL)
    Q_PROPERTY(double rate READ rate NOTIFY rateChanged FINAL)
    Q_PROPERTY(QString label READ label NOTIFY rateChanged FINAL)
    Q_PROPERTY(QList<double> speeds READ speeds CONSTANT FINAL)

public:
    explicit SpeedControlState(QObject *parent = nullptr);
    ~SpeedControlState() override;

    MediaPlayer *player() const { return m_player; }
    // The first player given starts the state: its current speed, then its speed stream.
    void setPlayer(MediaPlayer *player);

    double rate() const { return m_rate; }
    QString label() const { return speedLabel(m_rate); }
    QList<double> speeds() const { return {0.75, 1.0, 1.25, 1.5, 1.75, 2.0}; }

    // Sets the player's speed (not awaited) and shows it at once.
    Q_INVOKABLE void choose(double speed);
    // The menu's mark: within 0.01 of the shown speed.
    Q_INVOKABLE bool isCurrent(double speed) const;
    // As few decimals as needed, at least one, then "x": "1.0x", "1.25x".
    Q_INVOKABLE static QString speedLabel(double speed);

signals:
    void playerChanged();
    void rateChanged();

private:
    void showRate(double rate);

    QPointer<MediaPlayer> m_player;
    QMetaObject::Connection m_rateSubscription;
    double m_rate = 1.0;
};

} // namespace velcarion
