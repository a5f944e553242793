#pragma once
// When the player refuses a change the student asked for on the lecture page (a jump, the volume,
// the speed, play or pause), the student is told: a snack bar says what could not be done and the
// player's reason, and the log keeps it.

#include "engine/task.h"

#include <QString>

namespace velcarion {

// What could not be done, one sentence each: "The lecture could not jump to 02:05."
QString seekRefusedText(double seconds);
QString volumeRefusedText(double volume);
QString speedRefusedText(double speed);
QString playPauseRefusedText();

// The snack bar's text: the sentence, then the player's reason on a line of its own.
QString playerRefusalText(const QString &refused, const QString &reason);

// Logs the refusal and shows its snack bar.
void showPlayerRefusal(const QString &refused, const QString &reason);

// Awaits operation and shows its refusal, if any. True when the player carried it out.
Task<bool> reportPlayerRefusal(Task<void> operation, QString refused);

} // namespace velcarion
