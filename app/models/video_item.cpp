/*
 * Builds and writes VideoItem records. fromJson reads the lecture members through recordjson and
 * stamps the caller's module key. toJson writes every member back, and formattedDuration renders
 * durationSeconds for display.
 */
#include "models/video_item.h"

#include "models/record_json.h"

namespace velcarion {

VideoItem::VideoItem(QString id, QString title, QString filename, int durationSeconds, QString downloadUrl,
                     QString streamUrl, QString moduleKey)
    : id(std::move(id))
    , title(std::move(title))
    , filename(std::move(filename))
    , durationSeconds(durationSeconds)
    , downloadUrl(std::move(downloadUrl))
    , streamUrl(std::move(streamUrl))
    , moduleKey(std::move(moduleKey))
{
}

VideoItem VideoItem::fromJson(const Json &map, const QString &moduleKey)
{
    using namespace recordjson;
    // Used only as a check: a non-object throws before any member is read.
    requireObject(map, "a lecture");
    VideoItem item;
    // The id may be any JSON value, so a numeric id 42 becomes "42"; absent or null leaves it
    // empty.
    if (const Json *id = member(map, "id"))
        item.id = anyAsText(*id);
    item.title = text(map, "title");
    item.filename = text(map, "filename");
    // Fractional or out-of-range durations are truncated and clamped, so 90.7 gives 90.
    item.durationSeconds = truncatedInt(map, "durationSeconds", 0);
    item.downloadUrl = text(map, "downloadUrl");
    item.streamUrl = text(map, "streamUrl");
    // Taken from the argument, not the map, so a lecture always carries the module it was read
    // under.
    item.moduleKey = moduleKey;
    return item;
}

Json VideoItem::toJson() const
{
    Json json = Json::object();
    json["id"] = toStd(id);
    json["title"] = toStd(title);
    json["filename"] = toStd(filename);
    json["durationSeconds"] = durationSeconds;
    json["downloadUrl"] = toStd(downloadUrl);
    json["streamUrl"] = toStd(streamUrl);
    json["moduleKey"] = toStd(moduleKey);
    return json;
}

QString VideoItem::formattedDuration() const
{
    const int minutes = durationSeconds / 60;                // truncated toward zero
    // 65 s gives minutes 1 and seconds 5, each padded to two digits: "01:05".
    const int seconds = ((durationSeconds % 60) + 60) % 60; // remainder brought into 0..59
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0'));
}

} // namespace velcarion
