#include "screens/lecture/speed_control_state.h"

#include "engine/task.h"
#include "player/media_player.h"

#include <QLocale>

#include <cmath>

namespace velcarion {

SpeedControlState::SpeedControlState(QObject *parent) : QObject(parent) {}

SpeedControlState::~SpeedControlState() { disconnect(m_rateSubscription); }

void SpeedControlState::setPlayer(MediaPlayer *player)
{
    if (player == m_player)
        return;
    disconnect(m_rateSubscription);
    m_player = player;
    if (player) {
        showRate(player->rate());
        m_rateSubscription = connect(player, &MediaPlayer::rateChanged, this, [this](double r) {
            if (std::abs(m_rate - r) > 0.01)
                showRate(r);
        });
    }
    emit playerChanged();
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
        Task<void> setting = m_player->setRate(speed);
    }
    showRate(speed);
}

void SpeedControlState::showRate(double rate)
{
    if (rate == m_rate)
        return;
    m_rate = rate;
    emit rateChanged();
}

} // namespace velcarion
