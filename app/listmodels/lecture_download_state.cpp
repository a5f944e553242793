/*
 * Mirrors one lecture's download item, looked up by the key built from the subject and video id,
 * into notifying properties. Setting the manager, subject or video id each emits lectureChanged
 * and then calls follow. follow copies the item out of the manager into m_item and emits one
 * signal per property whose value differs. The manager subscriptions are replaced each time the
 * manager changes. The action methods forward to the manager and hand the results to detach
 * without waiting.
 */
#include "listmodels/lecture_download_state.h"

#include "models/video_item.h"
#include "services/download_manager.h"
#include "widgets/shell_overlay.h"

namespace velcarion {

LectureDownloadState::LectureDownloadState(QObject *parent) : QObject(parent) {}

void LectureDownloadState::setDownloadManager(DownloadManager *downloads)
{
    if (downloads == m_downloads)
        return;
    // The old manager's connections are dropped first, so its signals stop calling follow once the
    // state points at another manager or at none.
    disconnect(m_itemSubscription);
    disconnect(m_tableSubscription);
    m_downloads = downloads;
    if (downloads) {
        // Only this lecture's changes: a progress report of another lecture never reaches it.
        m_itemSubscription = connect(downloads, &DownloadManager::itemChanged, this, [this](const QString &key) {
            if (key == lectureKey())
                follow();
        });
        // Any change to the whole table can add or remove this lecture's item, so such a change is
        // followed without a key check.
        m_tableSubscription = connect(downloads, &DownloadManager::allItemsChanged, this, &LectureDownloadState::follow);
    }
    emit lectureChanged();
    // follow runs even when the manager is cleared, so the properties fall back to "no item".
    follow();
}

void LectureDownloadState::setSubject(const QString &subject)
{
    if (subject == m_subject)
        return;
    m_subject = subject;
    emit lectureChanged();
    follow();
}

void LectureDownloadState::setVideoId(const QString &videoId)
{
    if (videoId == m_videoId)
        return;
    m_videoId = videoId;
    emit lectureChanged();
    follow();
}

QString LectureDownloadState::lectureKey() const { return velcarion::lectureKey(m_subject, m_videoId); }

void LectureDownloadState::follow()
{
    const DownloadManager *downloads = m_downloads;
    // An empty video id or a missing manager counts as no item, and no lookup is made.
    const DownloadItem *item = downloads && !m_videoId.isEmpty() ? downloads->findItem(lectureKey()) : nullptr;
    // The old values are taken before m_item is replaced, because every getter derives its value
    // from m_item.
    const DownloadStatus oldStatus = status();
    const double oldProgress = progress();
    const QString oldSpeed = speedText();
    const QString oldFailure = failureLine();
    const bool hadItem = m_item.has_value();
    const bool wasDownloaded = isDownloaded();
    if (item)
        m_item = *item;
    else
        m_item.reset();

    if (status() != oldStatus)
        emit statusChanged();
    if (progress() != oldProgress)
        emit progressChanged();
    if (speedText() != oldSpeed)
        emit speedTextChanged();
    if (failureLine() != oldFailure)
        emit failureLineChanged();
    if (isDownloaded() != wasDownloaded)
        emit isDownloadedChanged();
    // itemChanged is not compared. It fires on every follow while an item exists or has just gone
    // away, so bindings on item also see fields that have no signal of their own.
    if (item || hadItem)
        emit itemChanged();
}

void LectureDownloadState::startDownload(const VideoItem &video) { startAndSay(video, downloadStartedText); }

void LectureDownloadState::saveForOffline(const VideoItem &video) { startAndSay(video, savingForOfflineText); }

void LectureDownloadState::startAndSay(const VideoItem &video, const QString &snackBarText)
{
    if (DownloadManager *downloads = downloadManager()) {
        detach(downloads, downloads->startDownload(video));
        ShellOverlay::instance()->showSnackBar(snackBarText, ShellOverlay::successColor());
    }
}

void LectureDownloadState::resumeDownload(const VideoItem &video)
{
    // This is the same manager call as startDownload but without a snack bar.
    if (DownloadManager *downloads = downloadManager())
        detach(downloads, downloads->startDownload(video));
}

void LectureDownloadState::pauseDownload(const VideoItem &video)
{
    // Pausing hands the manager the module key and video id, and its result is not passed to
    // detach.
    if (DownloadManager *downloads = downloadManager())
        downloads->pauseDownload(video.moduleKey, video.id);
}

void LectureDownloadState::restartDownload(const VideoItem &video)
{
    if (DownloadManager *downloads = downloadManager())
        detach(downloads, downloads->restartDownload(video));
}

void LectureDownloadState::cancelDownload(const VideoItem &video)
{
    if (DownloadManager *downloads = downloadManager())
        detach(downloads, downloads->cancelDownload(video.moduleKey, video.id));
}

void LectureDownloadState::deleteDownload(const VideoItem &video)
{
    if (DownloadManager *downloads = downloadManager())
        detach(downloads, downloads->deleteDownload(video.moduleKey, video.id));
}

} // namespace velcarion
