#pragma once
// The speed chip of the lecture controls: six speeds from 0.75 to 2.0, the chosen one set on the
// player at once; it follows speeds the player reports that differ by more than 0.01. Each chip
// instance has its own state and starts from the player's current speed.

#include "screens/lecture/player_chip_state.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class SpeedControlState : public velcarion::PlayerChipState {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(double rate READ rate NOTIFY rateChanged FINAL)
    Q_PROPERTY(QString label READ label NOTIFY rateChanged FINAL)
    Q_PROPERTY(QList<double> speeds READ speeds CONSTANT FINAL)

public:
    explicit SpeedControlState(QObject *parent = nullptr);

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
    void rateChanged();

protected:
    double shownValue() const override { return m_rate; }
    void showValue(double rate) override;

private:
    double m_rate = 1.0;
};

} // namespace velcarion
