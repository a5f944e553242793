/*
 * Turns seconds and volume values into the lecture page's display strings, flooring times and
 * treating zero or negative times as zero.
 */
#include "screens/lecture/lecture_format.h"

#include <cmath>

namespace velcarion {

namespace {
// Pads with zeros to at least two digits; wider values are kept whole, so 125 stays "125".
QString twoDigits(qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }
} // namespace

QString LectureFormat::formatDuration(double seconds)
{
    const qint64 total = seconds > 0 ? qint64(std::floor(seconds)) : 0;
    const qint64 hours = total / 3600;
    // Example: 3725 s gives hours 1 and "02:05", so "1:02:05"; 125 s gives "02:05" with no hour
    // part.
    const QString minutesAndSeconds = twoDigits((total / 60) % 60) + QLatin1Char(':') + twoDigits(total % 60);
    return hours > 0 ? QString::number(hours) + QLatin1Char(':') + minutesAndSeconds : minutesAndSeconds;
}

QString LectureFormat::minutesSeconds(double seconds)
{
    const qint64 total = seconds > 0 ? qint64(std::floor(seconds)) : 0;
    // Minutes are not folded into hours: 3725 s gives "62:05".
    return twoDigits(total / 60) + QLatin1Char(':') + twoDigits(total % 60);
}

QString LectureFormat::volumeText(double volume)
{
    // Rounding happens before the text is built, but the Boost test uses the raw value: 100.4
    // gives "100%", and 100.6 gives "101% (Boost)".
    const QString percent = QString::number(std::lround(volume)) + QLatin1Char('%');
    return volume > 100 ? percent + QStringLiteral(" (Boost)") : percent;
}

QString LectureFormat::presetText(int volume)
{
    return volume > 100 ? QStringLiteral("%1% ⚡").arg(volume) : QStringLiteral("%1%").arg(volume);
}

} // namespace velcarion
