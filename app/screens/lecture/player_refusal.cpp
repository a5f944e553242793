/*
 * Builds the snack-bar texts for player changes that were refused, and shows them.
 * reportPlayerRefusal() awaits an operation and gives true when it completes. On any exception it
 * logs the failure, shows a failure snack bar joining the action's text with the player's reason,
 * and gives false.
 */
#include "screens/lecture/player_refusal.h"

#include "core/logging.h"
#include "player/media_player.h"
#include "screens/lecture/lecture_format.h"
#include "screens/lecture/speed_control_state.h"
#include "screens/lecture/volume_control_state.h"
#include "widgets/shell_overlay.h"

namespace velcarion {

QString seekRefusedText(double seconds)
{
    // Example: 3725 seconds gives "The lecture could not jump to 1:02:05."
    return QStringLiteral("The lecture could not jump to %1.").arg(LectureFormat::formatDuration(seconds));
}

QString volumeRefusedText(double volume)
{
    return QStringLiteral("The volume could not be set to %1%.").arg(VolumeControlState::roundedPercent(volume));
}

QString speedRefusedText(double speed)
{
    return QStringLiteral("The speed could not be set to %1.").arg(SpeedControlState::speedLabel(speed));
}

QString playPauseRefusedText() { return QStringLiteral("The lecture could not be played or paused."); }

QString playerRefusalText(const QString &refused, const QString &reason)
{
    // The player's own texts are terse ("seek: error running command"): shown as its answer.
    QString answer = reason.trimmed();
    // An empty or whitespace-only reason leaves just the refused text.
    if (answer.isEmpty())
        return refused;
    // Lowercases only a reason that starts like a capitalised word, so "Error running" becomes
    // "error running" while an all-caps start such as "EOF" stays.
    if (answer.size() > 1 && answer[0].isUpper() && answer[1].isLower())
        answer[0] = answer[0].toLower();
    return refused + QStringLiteral("\nThe player refused it (") + answer + QStringLiteral(").");
}

void showPlayerRefusal(const QString &refused, const QString &reason)
{
    qCDebug(lcPlayer).noquote() << "[VideoPlayerScreen] Player refused:" << refused << reason;
    ShellOverlay::instance()->showSnackBar(playerRefusalText(refused, reason), ShellOverlay::failureColor());
}

Task<bool> reportPlayerRefusal(Task<void> operation, QString refused)
{
    try {
        co_await operation;
        co_return true;
    } catch (...) {
        showPlayerRefusal(refused, errorText(std::current_exception()));
    }
    co_return false;
}

} // namespace velcarion
