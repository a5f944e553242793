/*
 * Holds the speed chip's state. choose sends the speed to the player without waiting and shows it
 * at once through showValue, the override of the base class's hook, which stores m_rate and emits
 * rateChanged only on an exact change. label and isCurrent both read that stored rate.
 */
#include "screens/lecture/speed_control_state.h"

#include "player/media_player.h"
#include "screens/lecture/player_refusal.h"

#include <QLocale>

#include <cmath>

namespace velcarion {

// Reports within 0.01 of the shown speed change nothing.
SpeedControlState::SpeedControlState(QObject *parent)
    : PlayerChipState(&MediaPlayer::rate, &MediaPlayer::rateChanged, 0.01, parent)
{
}

QString SpeedControlState::speedLabel(double speed)
{
    QString text = QString::number(speed, 'g', QLocale::FloatingPointShortest);
    // Exponent forms keep no ".0". 1 gives "1", then "1.0x"; 1.25 gives "1.25x".
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text + QLatin1Char('x');
}

// 1.249 counts as 1.25.
bool SpeedControlState::isCurrent(double speed) const { return std::abs(speed - m_rate) < 0.01; }

void SpeedControlState::choose(double speed)
{
    // Not awaited: the chip shows the chosen speed at once.
    if (m_player && !m_player->isDisposed())
        startOnPlayer(m_player->setRate(speed), speedRefusedText(speed));
    showValue(speed);
}

void SpeedControlState::showValue(double rate)
{
    if (rate == m_rate)
        return;
    m_rate = rate;
    emit rateChanged();
}

} // namespace velcarion
