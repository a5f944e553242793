#pragma once
// One lecture's offline download and its status.

#include "core/json.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velcarion {

namespace download_status {
Q_NAMESPACE
QML_NAMED_ELEMENT(DownloadStatus)
// The order matters: it is the order of the status list the index and the screens know.
enum class DownloadStatus { Idle, Queued, Downloading, Completed, Paused, Failed };
Q_ENUM_NS(DownloadStatus)
} // namespace download_status

using download_status::DownloadStatus;

// The bare name stored in the index ("completed").
QString downloadStatusName(DownloadStatus status);
// The text form: "DownloadStatus." followed by the name.
QString downloadStatusText(DownloadStatus status);
// The status of that bare name, or nothing when no status has it.
std::optional<DownloadStatus> downloadStatusFromName(const QString &name);

struct DownloadItem {
    Q_GADGET
    QML_VALUE_TYPE(downloadItem)
    Q_PROPERTY(QString videoId MEMBER videoId CONSTANT)
    Q_PROPERTY(QString subject MEMBER subject CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString filename MEMBER filename CONSTANT)
    Q_PROPERTY(qint64 durationSeconds MEMBER durationSeconds CONSTANT)
    Q_PROPERTY(QString statusName READ statusName CONSTANT)
    Q_PROPERTY(double progress MEMBER progress CONSTANT)
    Q_PROPERTY(qint64 downloadedBytes MEMBER downloadedBytes CONSTANT)
    Q_PROPERTY(qint64 totalBytes MEMBER totalBytes CONSTANT)
    Q_PROPERTY(QString localEncPath MEMBER localEncPath CONSTANT)
    Q_PROPERTY(QDateTime downloadedAt READ downloadedAtOrNull CONSTANT)
    Q_PROPERTY(QString speedText MEMBER speedText CONSTANT)
    Q_PROPERTY(QString sizeFormatted READ sizeFormatted CONSTANT)

public:
    QString videoId;
    QString subject; // the module key
    QString title;
    QString filename;
    qint64 durationSeconds = 0;
    DownloadStatus status = DownloadStatus::Queued;
    double progress = 0.0; // 0 to 1
    qint64 downloadedBytes = 0;
    qint64 totalBytes = 0;
    QString localEncPath;
    std::optional<QDateTime> downloadedAt; // local time
    QString speedText;                     // never stored
    QString failureReason;                 // why the last transfer failed; never stored
    // The validator (ETag, else Last-Modified) of the answer the file's bytes came from, so that a
    // resume appends only bytes of the same file; stored as "validator" when there is one.
    QString validator;

    // Reads one index element. Absent or null members take the index defaults; a member of the
    // wrong type throws.
    static DownloadItem fromJson(const Json &json);
    Json toJson() const;

    // The lecture key of this item: subject + "_" + videoId.
    QString key() const { return subject + QLatin1Char('_') + videoId; }
    QString statusName() const { return downloadStatusName(status); }
    // totalBytes when above 0, else downloadedBytes, in MB with one decimal ("50.0 MB").
    QString sizeFormatted() const;
    // For a failed item, the line that says why and where a new start resumes
    // ("Download failed: <reason> (resumes from 61%)"); empty for any other status.
    QString failureLine() const;

    // ISO-8601 local date-time without zone, with microseconds ("2024-05-01T13:45:12.345678").
    static QString formatTimestamp(const QDateTime &time);
    static std::optional<QDateTime> parseTimestamp(const QString &text);

private:
    QDateTime downloadedAtOrNull() const { return downloadedAt.value_or(QDateTime()); }
};

} // namespace velcarion

Q_DECLARE_METATYPE(velcarion::DownloadItem)
