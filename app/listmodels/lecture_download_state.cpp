#include "listmodels/lecture_download_state.h"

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

} // namespace velcarion
