#include "listmodels/lecture_download_state.h"

#include "services/download_manager.h"
#include "widgets/shell_overlay.h"

namespace velcarion {

LectureDownloadState::LectureDownloadState(QString lectureKey, QObject *parent)
    : QObject(parent), m_key(std::move(lectureKey))
{
}

void LectureDownloadState::follow(const DownloadItem *item)
{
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
    if (item || hadItem)
        emit itemChanged();
}

DownloadManager *LectureDownloadState::manager() const { return qobject_cast<DownloadManager *>(parent()); }

void LectureDownloadState::startDownload(const VideoItem &video)
{
    if (DownloadManager *downloads = manager()) {
        detach(downloads, downloads->startDownload(video));
        ShellOverlay::instance()->showSnackBar(downloadStartedText, ShellOverlay::successColor());
    }
}

void LectureDownloadState::saveForOffline(const VideoItem &video)
{
    if (DownloadManager *downloads = manager()) {
        detach(downloads, downloads->startDownload(video));
        ShellOverlay::instance()->showSnackBar(savingForOfflineText, ShellOverlay::successColor());
    }
}

void LectureDownloadState::resumeDownload(const VideoItem &video)
{
    if (DownloadManager *downloads = manager())
        detach(downloads, downloads->startDownload(video));
}

void LectureDownloadState::pauseDownload(const VideoItem &video)
{
    if (DownloadManager *downloads = manager())
        downloads->pauseDownload(video.moduleKey, video.id);
}

void LectureDownloadState::restartDownload(const VideoItem &video)
{
    if (DownloadManager *downloads = manager())
        detach(downloads, downloads->restartDownload(video));
}

void LectureDownloadState::cancelDownload(const VideoItem &video)
{
    if (DownloadManager *downloads = manager())
        detach(downloads, downloads->cancelDownload(video.moduleKey, video.id));
}

void LectureDownloadState::deleteDownload(const VideoItem &video)
{
    if (DownloadManager *downloads = manager())
        detach(downloads, downloads->deleteDownload(video.moduleKey, video.id));
}

} // namespace velcarion
