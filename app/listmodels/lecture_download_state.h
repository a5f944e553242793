#pragma once
// One lecture's download as a notifying object, for bindings. It observes the download manager: it
// follows the lecture's item through every change, and reads as "no item" (idle, not downloaded,
// item null) once the item is deleted, or while it has no manager or lecture.
//
// It also carries the lecture's download actions, which go through that manager.
//
// In QML: LectureDownloadState { downloadManager: ...; subject: ...; videoId: ... }.

#include "models/download_item.h"
#include "models/video_item.h"
#include "services/download_manager.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class LectureDownloadState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velcarion::DownloadManager *downloadManager READ downloadManager WRITE setDownloadManager NOTIFY lectureChanged FINAL)
    Q_PROPERTY(QString subject READ subject WRITE setSubject NOTIFY lectureChanged FINAL)
    Q_PROPERTY(QString videoId READ videoId WRITE setVideoId NOTIFY lectureChanged FINAL)
    Q_PROPERTY(QString lectureKey READ lectureKey NOTIFY lectureChanged FINAL)
    Q_PROPERTY(velcarion::download_status::DownloadStatus status READ status NOTIFY statusChanged FINAL)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged FINAL)
    Q_PROPERTY(QString speedText READ speedText NOTIFY speedTextChanged FINAL)
    // While the download is failed: why, and where a new start resumes; empty otherwise.
    Q_PROPERTY(QString failureLine READ failureLine NOTIFY failureLineChanged FINAL)
    Q_PROPERTY(bool isDownloaded READ isDownloaded NOTIFY isDownloadedChanged FINAL)
    // The DownloadItem, or null when the lecture has none.
    Q_PROPERTY(QVariant item READ item NOTIFY itemChanged FINAL)

public:
    explicit LectureDownloadState(QObject *parent = nullptr);

    DownloadManager *downloadManager() const { return m_downloads; }
    void setDownloadManager(DownloadManager *downloads);
    QString subject() const { return m_subject; }
    void setSubject(const QString &subject);
    QString videoId() const { return m_videoId; }
    void setVideoId(const QString &videoId);
    QString lectureKey() const;

    DownloadStatus status() const { return m_item ? m_item->status : DownloadStatus::Idle; }
    double progress() const { return m_item ? m_item->progress : 0.0; }
    QString speedText() const { return m_item ? m_item->speedText : QString(); }
    QString failureLine() const { return m_item ? m_item->failureLine() : QString(); }
    bool isDownloaded() const { return status() == DownloadStatus::Completed; }
    QVariant item() const { return m_item ? QVariant::fromValue(*m_item) : QVariant(); }

    static inline const QString downloadStartedText =
        QStringLiteral("Download started. The lecture will be saved for offline viewing.");
    static inline const QString savingForOfflineText = QStringLiteral("Downloading lecture for offline viewing...");

    // The actions on the lecture (video: the lecture this state follows), none awaited: the manager's
    // work goes on after the page has gone, and the state follows it.
    Q_INVOKABLE void startDownload(const velcarion::VideoItem &video);  // the app bar's button
    Q_INVOKABLE void saveForOffline(const velcarion::VideoItem &video); // the Overview card's "Download"
    Q_INVOKABLE void resumeDownload(const velcarion::VideoItem &video);
    Q_INVOKABLE void pauseDownload(const velcarion::VideoItem &video);
    Q_INVOKABLE void restartDownload(const velcarion::VideoItem &video);
    Q_INVOKABLE void cancelDownload(const velcarion::VideoItem &video);
    Q_INVOKABLE void deleteDownload(const velcarion::VideoItem &video);

signals:
    void lectureChanged();
    void statusChanged();
    void progressChanged();
    void speedTextChanged();
    void failureLineChanged();
    void isDownloadedChanged();
    void itemChanged();

private:
    // Takes the item's present state from the manager and tells what changed.
    void follow();
    // Starts the download and says so in a green snack bar (nothing without a manager).
    void startAndSay(const VideoItem &video, const QString &snackBarText);

    QPointer<DownloadManager> m_downloads;
    QString m_subject;
    QString m_videoId;
    QMetaObject::Connection m_itemSubscription;
    QMetaObject::Connection m_tableSubscription;
    std::optional<DownloadItem> m_item;
};

} // namespace velcarion
