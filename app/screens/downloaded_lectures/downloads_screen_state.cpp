/*
 * Backs the downloaded-lectures page with list models built over the download manager, maps a
 * download back to its curriculum lecture to open it, starts deletes, and formats the page's
 * texts. setDownloadManager() rebuilds both models on every change of manager. open() uses the
 * curriculum provider's modules when one is set and otherwise builds the lecture from the download
 * alone.
 */
#include "screens/downloaded_lectures/downloads_screen_state.h"

#include "listmodels/completed_downloads_model.h"
#include "listmodels/download_list_model.h"
#include "navigation/navigator.h"
#include "navigation/routes.h"
#include "providers/curriculum_provider.h"
#include "services/download_manager.h"

#include <QVariantMap>

namespace velcarion {

DownloadsScreenState::DownloadsScreenState(QObject *parent) : CourseScreenState(parent) {}

DownloadsScreenState::~DownloadsScreenState() = default;

void DownloadsScreenState::setDownloadManager(DownloadManager *downloads)
{
    if (downloads == m_downloads)
        return;
    // The completed model is built over the list model's pointer, so it is destroyed first;
    // resetting the list first would leave it briefly pointing at a destroyed model.
    m_completed.reset();
    m_downloadList.reset();
    m_downloads = downloads;
    if (downloads) {
        m_downloadList = std::make_unique<DownloadListModel>(*downloads);
        m_completed = std::make_unique<CompletedDownloadsModel>(m_downloadList.get());
    }
    // Also emitted when the manager becomes null, so completedDownloads then reads as null.
    emit inputsChanged();
}

std::pair<VideoItem, ModuleItem> DownloadsScreenState::lectureFor(const QList<ModuleItem> &modules,
                                                                  const DownloadItem &item)
{
    // The scan continues after a hit, so when several modules share the key, the last one holding
    // the video wins.
    std::optional<std::pair<VideoItem, ModuleItem>> found;
    for (const ModuleItem &module : modules) {
        if (module.key != item.subject)
            continue;
        for (const VideoItem &video : module.videos) {
            if (video.id == item.videoId) {
                found.emplace(video, module); // a later module with the key replaces it
                break;
            }
        }
    }
    if (found)
        return *found;
    // Fallback when no module holds the lecture: the video comes from the download's own fields,
    // and a subject such as "physics" gives a module titled "PHYSICS" holding only this video.
    VideoItem video(item.videoId, item.title, item.filename, int(item.durationSeconds), QString(), QString(),
                    item.subject);
    ModuleItem module(item.subject, item.subject.toUpper(), 1, {video});
    return {video, module};
}

void DownloadsScreenState::open(const DownloadItem &item)
{
    // Without a navigator the call does nothing, not even the lookup.
    if (!navigator())
        return;
    // With no curriculum provider the list is empty, so the lecture is always the one built from
    // the download.
    const auto [video, module] = lectureFor(m_curriculum ? m_curriculum->modules() : QList<ModuleItem>(), item);
    navigator()->push(routes::lecture, routes::lectureArguments(video, module));
}

void DownloadsScreenState::deleteDownload(const QString &subject, const QString &videoId)
{
    // With no manager the call does nothing; otherwise the delete task is started detached on the
    // manager and not awaited.
    if (m_downloads)
        detach(m_downloads, m_downloads->deleteDownload(subject, videoId));
}

QString DownloadsScreenState::storageText(qint64 bytes)
{
    // 1048576 is 1024 × 1024 bytes per MB; for example 5,242,880 bytes gives "5.0".
    return QString::number(double(bytes) / 1048576.0, 'f', 1);
}

QString DownloadsScreenState::deleteQuestion(const QString &title)
{
    return QStringLiteral("Are you sure you want to delete \"") + title
        + QStringLiteral("\"?\n\n\u26A0\uFE0F Note: Once deleted, you will need an active internet connection to "
                         "download this video again to watch offline.");
}

} // namespace velcarion
