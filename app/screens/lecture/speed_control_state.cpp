#include "screens/lecture/speed_control_state.h"

#include "engine/task.h"
#include "player/media_player.h"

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
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text + QLatin1Char('x');
}

bool SpeedControlState::isCurrent(double speed) const { return std::abs(speed - m_rate) < 0.01; }

void SpeedControlState::choose(double speed)
{
    // Not awaited: a refusal is not observed and the chip keeps the chosen speed.
    if (m_player && !m_player->isDisposed()) {
        detach(m_player, m_player->setRate(speed));
    }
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
