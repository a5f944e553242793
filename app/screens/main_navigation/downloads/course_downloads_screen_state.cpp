/*
 * Turns the Downloads tab's row actions into DownloadManager calls. Each row is mapped to a
 * lecture through the cards model, and rows with an empty id are ignored. Starting a transfer,
 * alone or for a whole chapter, needs enrolment; without it enrolmentRequired is emitted and
 * nothing starts. Transfers are detached under the manager, so they continue after the tab goes.
 * Resume, pause and cancel skip the enrolment check. progressLine formats a running transfer's
 * status text from its fraction and speed.
 */
#include "screens/main_navigation/downloads/course_downloads_screen_state.h"

#include "listmodels/module_card_list_model.h"
#include "navigation/navigator.h"
#include "navigation/routes.h"
#include "services/download_manager.h"
#include "widgets/shell_overlay.h"

#include <QVariantMap>

#include <cmath>

namespace velcarion {

CourseDownloadsScreenState::CourseDownloadsScreenState(QObject *parent) : CurriculumTabState(parent) {}

CourseDownloadsScreenState::~CourseDownloadsScreenState() = default;

void CourseDownloadsScreenState::download(int row)
{
    // Without a manager or a lecture id, nothing happens and no snack bar appears.
    const VideoItem video = cards()->lectureAt(row);
    if (!m_downloads || video.id.isEmpty())
        return;
    if (!enrolled()) {
        emit enrolmentRequired();
        return;
    }
    // The snack bar appears for 2000 ms as soon as the start is handed off, not after it succeeds.
    detach(m_downloads, m_downloads->startDownload(video));
    ShellOverlay::instance()->showSnackBar(QStringLiteral("Downloading \"%1\"...").arg(video.title),
                                           ShellOverlay::successColor(), 2000);
}

void CourseDownloadsScreenState::resume(int row)
{
    const VideoItem video = cards()->lectureAt(row);
    // Resuming reuses startDownload and does not check enrolment again.
    if (m_downloads && !video.id.isEmpty())
        detach(m_downloads, m_downloads->startDownload(video));
}

void CourseDownloadsScreenState::pause(int row)
{
    const VideoItem video = cards()->lectureAt(row);
    // Pausing is a plain call, with nothing awaited or detached.
    if (m_downloads && !video.id.isEmpty())
        m_downloads->pauseDownload(video.moduleKey, video.id);
}

void CourseDownloadsScreenState::cancel(int row)
{
    const VideoItem video = cards()->lectureAt(row);
    if (m_downloads && !video.id.isEmpty())
        detach(m_downloads, m_downloads->cancelDownload(video.moduleKey, video.id));
}

void CourseDownloadsScreenState::playOffline(int row)
{
    const VideoItem video = cards()->lectureAt(row);
    if (!navigator() || video.id.isEmpty())
        return;
    // The lecture opens in offline-only playback with the module of the filtered card at this row.
    navigator()->push(routes::lecture, routes::lectureArguments(video, cards()->filteredModuleOfCard(row),
                                                                routes::LecturePlayback::OfflineOnly));
}

void CourseDownloadsScreenState::downloadChapter(int row)
{
    // Rows that are not module cards are ignored.
    if (!m_downloads || !cards()->isCard(row))
        return;
    if (!enrolled()) {
        emit enrolmentRequired();
        return;
    }
    const QString title = cards()->moduleOfCard(row).title;
    int count = 0;
    for (const VideoItem &video : cards()->lecturesOfCard(row)) {
        const std::optional<DownloadItem> item = m_downloads->getItem(video.moduleKey, video.id);
        // Only completed lectures are skipped. Paused or unfinished ones are started again and
        // counted.
        if (item && item->status == DownloadStatus::Completed)
            continue;
        // A running transfer stays the only one: the manager ignores a second start.
        detach(m_downloads, m_downloads->startDownload(video));
        ++count;
    }
    // With three lectures started the text reads "Downloading 3 lectures in …". Zero gives the
    // already-downloaded message.
    const QString text = count == 0
        ? QStringLiteral("All lectures in \"%1\" are already downloaded!").arg(title)
        : QStringLiteral("Downloading %1 lectures in \"%2\"...").arg(QString::number(count), title);
    ShellOverlay::instance()->showSnackBar(text, ShellOverlay::successColor(), 3000);
}

void CourseDownloadsScreenState::openDownloadedLectures()
{
    if (navigator())
        navigator()->push(routes::downloadedLectures);
}

QString CourseDownloadsScreenState::progressLine(double progress, const QString &speedText)
{
    // The progress is clamped to 0..1 and then truncated, not rounded, so 0.999 shows 99%, 1.3
    // shows 100% and -0.2 shows 0%.
    const int percent = int(std::trunc(std::clamp(progress, 0.0, 1.0) * 100));
    const QString line = QStringLiteral("Downloading: %1%").arg(percent);
    // No sample yet, or a stalled transfer: no speed, and no empty brackets either.
    return speedText.isEmpty() ? line : line + QStringLiteral(" (%1)").arg(speedText);
}

} // namespace velcarion
