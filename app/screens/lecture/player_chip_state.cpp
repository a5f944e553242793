/*
 * Links a chip to a MediaPlayer through a getter and a signal that subclasses pass in as member
 * pointers. The chip shows the player's value when attached, and afterwards only reports that
 * differ from the shown value by more than the tolerance. Changes started with startOnPlayer() run
 * detached, and a refused one resets the chip to the player's value.
 */
#include "screens/lecture/player_chip_state.h"

#include "player/media_player.h"
#include "screens/lecture/player_refusal.h"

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
    // The old player's connection is dropped before switching, so only one player ever feeds the
    // chip.
    disconnect(m_subscription);
    m_player = player;
    if (player) {
        showValue((player->*m_reading)());
        m_subscription = connect(player, m_report, this, [this](double value) {
            // Example with tolerance 0.01: while showing 1.5, a report of 1.505 is ignored and 1.6
            // is shown.
            if (std::abs(shownValue() - value) > m_tolerance)
                showValue(value);
        });
    }
    emit playerChanged();
}

void PlayerChipState::startOnPlayer(Task<void> operation, QString refused)
{
    detach(this, followRefusal(std::move(operation), std::move(refused)));
}

Task<void> PlayerChipState::followRefusal(Task<void> operation, QString refused)
{
    const bool done = co_await reportPlayerRefusal(std::move(operation), std::move(refused));
    // Only a refused change resets the chip, and only when the player still exists and is not
    // disposed.
    if (!done && m_player && !m_player->isDisposed())
        showValue((m_player->*m_reading)());
}

} // namespace velcarion
