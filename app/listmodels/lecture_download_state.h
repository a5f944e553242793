#pragma once
// One lecture's download as a notifying object, for bindings: DownloadManager.stateFor(subject,
// videoId). It follows the lecture's item through every change, and reads as "no item" (idle, not
// downloaded, item null) once the item is deleted.

#include "models/download_item.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class LectureDownloadState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Ask DownloadManager.stateFor(subject, videoId)")
    Q_PROPERTY(QString lectureKey READ lectureKey CONSTANT FINAL)
    Q_PROPERTY(velcarion::download_status::DownloadStatus status READ status NOTIFY statusChanged FINAL)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged FINAL)
    Q_PROPERTY(QString speedText READ speedText NOTIFY speedTextChanged FINAL)
    // While the download is failed: why, and where a new start resumes; empty otherwise.
    Q_PROPERTY(QString failureLine READ failureLine NOTIFY failureLineChanged FINAL)
    Q_PROPERTY(bool isDownloaded READ isDownloaded NOTIFY isDownloadedChanged FINAL)
    // The DownloadItem, or null when the lecture has none.
    Q_PROPERTY(QVariant item READ item NOTIFY itemChanged FINAL)

public:
    LectureDownloadState(QString lectureKey, QObject *parent);

    QString lectureKey() const { return m_key; }
    DownloadStatus status() const { return m_item ? m_item->status : DownloadStatus::idle; }
    double progress() const { return m_item ? m_item->progress : 0.0; }
    QString speedText() const { return m_item ? m_item->speedText : QString(); }
    QString failureLine() const { return m_item ? m_item->failureLine() : QString(); }
    bool isDownloaded() const { return status() == DownloadStatus::completed; }
    QVariant item() const { return m_item ? QVariant::fromValue(*m_item) : QVariant(); }

    // Takes the item's present state (nullptr: none) and tells what changed.
    void follow(const DownloadItem *item);

signals:
    void statusChanged();
    void progressChanged();
    void speedTextChanged();
    void failureLineChanged();
    void isDownloadedChanged();
    void itemChanged();

private:
    QString m_key;
    std::optional<DownloadItem> m_item;
};

} // namespace velcarion
