/*
 * Reads a note from JSON, filling the id and creation time when they are absent, and writes it
 * back with the creation time as ISO-8601 text. The timestamp helpers are static, so fromJson and
 * toJson share one text format for createdAt.
 */
#include "models/note_model.h"

#include "models/record_json.h"

#include <QTimeZone>

#include <cmath>
#include <limits>

namespace velcarion {

NoteModel NoteModel::fromJson(const Json &map)
{
    using namespace recordjson;
    requireObject(map, "a note");
    NoteModel note;
    if (const Json *id = member(map, "id"))
        note.id = anyAsText(*id);
    else
        note.id = QString::number(QDateTime::currentMSecsSinceEpoch());
    note.subject = text(map, "subject");
    if (const Json *videoId = member(map, "videoId"))
        note.videoId = anyAsText(*videoId);
    note.videoTimestamp = real(map, "videoTimestamp", 0.0);
    note.title = text(map, "title");
    note.content = text(map, "content");
    const Json *created = member(map, "createdAt");
    // A non-text createdAt raises, but text that does not parse does not. It leaves createdAt
    // invalid, and the check below then replaces it.
    if (created && !created->is_string())
        throw RecordTypeError(std::string("type error: member \"createdAt\" must be text, but is ")
                              + created->type_name());
    if (created)
        note.createdAt = parseIsoDateTime(QString::fromStdString(created->get_ref<const std::string &>()));
    // Also covers the round trip of an invalid time: toJson writes "" for it, and reading "" back
    // gives the present time.
    if (!note.createdAt.isValid())
        note.createdAt = QDateTime::currentDateTime();
    return note;
}

Json NoteModel::toJson() const
{
    Json json = Json::object();
    json["id"] = toStd(id);
    json["subject"] = toStd(subject);
    json["videoId"] = toStd(videoId);
    json["videoTimestamp"] = double(videoTimestamp);
    json["title"] = toStd(title);
    json["content"] = toStd(content);
    json["createdAt"] = toStd(isoText(createdAt));
    return json;
}

QString NoteModel::formattedTimestamp() const
{
    // Non-finite values become 0, and the result is clamped to the int range before the cast to
    // qint64. Without this, NaN or infinity would be undefined to convert, and 1e12 seconds is
    // clamped to 2147483647.
    double whole = std::trunc(videoTimestamp);
    if (!std::isfinite(whole))
        whole = 0;
    const qint64 total = qint64(std::clamp(whole, double(std::numeric_limits<int>::min()),
                                           double(std::numeric_limits<int>::max())));
    const qint64 minutes = total / 60;
    // C++ remainder keeps the sign of the dividend, so adding 60 keeps the seconds field between 0
    // and 59 for a negative total.
    const qint64 seconds = ((total % 60) + 60) % 60;
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0'));
}

QDateTime NoteModel::parseIsoDateTime(const QString &text)
{
    return recordjson::isoDateTime(text.trimmed()).value_or(QDateTime());
}

QString NoteModel::isoText(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return {};
    // Only a UTC value gets the Z. Any other value, one with a fixed offset included, is converted
    // to local time and written without an offset.
    if (dateTime.timeSpec() == Qt::UTC)
        return dateTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
    return dateTime.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

} // namespace velcarion
