#include "screens/lecture/player_chip_state.h"

#include "player/media_player.h"

#include <cmath>

namespace velcarion {

PlayerChipState::PlayerChipState(Reading reading, Report report, double tolerance, QObject *parent)
    : QObject(parent), m_reading(reading), m_report(report), m_tolerance(tolerance)
{
}

PlayerChipState::~PlayerChipState() { disconnect(m_subscription); }

void PlayerChipState::setPlayer(MediaPlayer *player)
{
    if (player == m_player)
        return;
    disconnect(m_subscription);
    m_player = player;
    if (player) {
        showValue((player->*m_reading)());
        m_subscription = connect(player, m_report, this, [this](double value) {
            if (std::abs(shownValue() - value) > m_tolerance)
                showValue(value);
        });
    }
    emit playerChanged();
}

} // namespace velcarion
