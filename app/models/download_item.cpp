/*
 * Converts download items and their statuses between the struct, the index's JSON element and
 * display text. Statuses go through the enum's meta-object keys, changing only the case of the
 * first letter. fromJson takes absent or null members as defaults and throws std::runtime_error on
 * a wrong type. toJson writes every stored member back, so a written item reads back the same up
 * to timestamp precision. Timestamps are stored as local time with six fractional digits.
 */
#include "models/download_item.h"

#include <QMetaEnum>
#include <QTimeZone>

#include <stdexcept>

namespace velcarion {

// The index and the texts name a status with a small first letter ("completed"); the enum's keys
// begin with a capital, which QML needs to reach them (DownloadStatus.Completed).
QString downloadStatusName(DownloadStatus status)
{
    // valueToKey gives no key for a value outside the enum, so the name comes out empty and the
    // first-letter step is skipped; Completed gives "completed".
    QString name = QString::fromLatin1(QMetaEnum::fromType<DownloadStatus>().valueToKey(static_cast<int>(status)));
    if (!name.isEmpty())
        name[0] = name[0].toLower();
    return name;
}

QString downloadStatusText(DownloadStatus status)
{
    // Failed gives "DownloadStatus.failed".
    return QStringLiteral("DownloadStatus.") + downloadStatusName(status);
}

std::optional<DownloadStatus> downloadStatusFromName(const QString &name)
{
    // Only the stored lower-case form is accepted: "completed" maps to Completed, but "Completed"
    // gives nothing even though it is the enum's key.
    if (name.isEmpty() || !name[0].isLower())
        return std::nullopt;
    QString key = name;
    key[0] = key[0].toUpper();
    bool ok = false;
    const int value = QMetaEnum::fromType<DownloadStatus>().keyToValue(key.toLatin1().constData(), &ok);
    if (!ok)
        return std::nullopt;
    return static_cast<DownloadStatus>(value);
}

namespace {

[[noreturn]] void wrongType(const char *key, const char *expected, const Json &value)
{
    // For example: type error: "progress" must be a number, not string.
    throw std::runtime_error(std::string("type error: \"") + key + "\" must be " + expected + ", not "
                             + value.type_name());
}

const Json *member(const Json &json, const char *key)
{
    const auto it = json.find(key);
    // A null member counts as absent, so it takes the same default as a missing one.
    if (it == json.end() || it->is_null())
        return nullptr;
    return &*it;
}

QString textMember(const Json &json, const char *key)
{
    const Json *value = member(json, key);
    if (!value)
        return {};
    if (!value->is_string())
        wrongType(key, "a string", *value);
    return toQ(value->get<std::string>());
}

qint64 integerMember(const Json &json, const char *key)
{
    const Json *value = member(json, key);
    if (!value)
        return 0;
    // A number with a fraction part, even 3.0, is not an integer here and throws.
    if (!value->is_number_integer())
        wrongType(key, "an integer", *value);
    return value->get<qint64>();
}

} // namespace

DownloadItem DownloadItem::fromJson(const Json &json)
{
    if (!json.is_object())
        throw std::runtime_error(std::string("type error: a download record must be an object, not ")
                                 + json.type_name());
    DownloadItem item;
    item.videoId = textMember(json, "videoId");
    item.subject = textMember(json, "subject");
    item.title = textMember(json, "title");
    item.filename = textMember(json, "filename");
    item.durationSeconds = integerMember(json, "durationSeconds");

    // The default is Completed, not the struct's Queued, and a status that is not a string or
    // names no status falls back to it without throwing.
    item.status = DownloadStatus::Completed;
    if (const Json *status = member(json, "status"); status && status->is_string()) {
        if (auto known = downloadStatusFromName(toQ(status->get<std::string>())))
            item.status = *known;
    }

    // A missing progress counts as fully downloaded, matching the Completed default.
    item.progress = 1.0;
    if (const Json *progress = member(json, "progress")) {
        if (!progress->is_number())
            wrongType("progress", "a number", *progress);
        item.progress = progress->get<double>();
    }

    item.downloadedBytes = integerMember(json, "downloadedBytes");
    item.totalBytes = integerMember(json, "totalBytes");
    item.localEncPath = textMember(json, "localEncPath");
    if (const Json *at = member(json, "downloadedAt")) {
        if (!at->is_string())
            wrongType("downloadedAt", "a string", *at);
        // An unreadable timestamp leaves downloadedAt empty instead of throwing.
        item.downloadedAt = parseTimestamp(toQ(at->get<std::string>()));
    }
    item.validator = textMember(json, "validator");
    return item;
}

Json DownloadItem::toJson() const
{
    Json json = Json::object();
    json["videoId"] = toStd(videoId);
    json["subject"] = toStd(subject);
    json["title"] = toStd(title);
    json["filename"] = toStd(filename);
    json["durationSeconds"] = durationSeconds;
    // speedText and failureReason are never written, so fromJson always gives them back empty.
    json["status"] = toStd(downloadStatusName(status));
    json["progress"] = progress;
    json["downloadedBytes"] = downloadedBytes;
    json["totalBytes"] = totalBytes;
    json["localEncPath"] = toStd(localEncPath);
    // An item with no time is written as null, which fromJson reads back as absent.
    json["downloadedAt"] = downloadedAt ? Json(toStd(formatTimestamp(*downloadedAt))) : Json(nullptr);
    if (!validator.isEmpty())
        json["validator"] = toStd(validator);
    return json;
}

QString DownloadItem::sizeFormatted() const
{
    // One MB is 1048576 bytes: 52428800 bytes gives "50.0 MB"; with both counts at 0 it gives "0.0
    // MB".
    const qint64 bytes = totalBytes > 0 ? totalBytes : downloadedBytes;
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

QString DownloadItem::failureLine() const
{
    if (status != DownloadStatus::Failed)
        return {};
    QString line = QStringLiteral("Download failed");
    if (!failureReason.isEmpty())
        line += QStringLiteral(": ") + failureReason;
    // A transfer that ended whole but was refused left nothing to resume from.
    if (downloadedBytes > 0 && progress > 0.0 && progress < 1.0)
        line += QStringLiteral(" (resumes from %1%)").arg(static_cast<int>(progress * 100.0));
    // The percentage is truncated, not rounded: progress 0.615 gives "resumes from 61%".
    return line;
}

QString DownloadItem::formatTimestamp(const QDateTime &time)
{
    // Milliseconds .345 are written as .345000.
    const QDateTime local = time.toLocalTime();
    // QDateTime keeps milliseconds; the stored form has six fractional digits.
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000");
}

std::optional<QDateTime> DownloadItem::parseTimestamp(const QString &text)
{
    // Digits past the milliseconds are rounded away (Qt keeps milliseconds).
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toLocalTime();
}

} // namespace velcarion
