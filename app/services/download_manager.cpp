/*
 * Keeps the process-wide table of offline lecture downloads and its index in the encrypted store.
 * init finds the folder, reads the index into the table and tells everything once. After that,
 * every change to one item goes through tell, which announces new rows, recounts the totals and
 * emits itemChanged and changed. Pauses and deletes act on the cancel handles and the table first
 * and write the index afterwards through saveIndex, which keeps a failure in indexWriteError
 * instead of raising it.
 */
#include "services/download_manager.h"

#include "core/cancel_token.h"
#include "core/logging.h"
#include "engine/process_exit.h"
#include "models/download_index.h"
#include "models/video_item.h"
#include "platform/documents_folder.h"
#include "services/secure_storage_service.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <stdexcept>

namespace velcarion {

namespace {
const QString indexEntry = QStringLiteral("offline_download_index");
} // namespace

DownloadManager::DownloadManager(QObject *parent) : QObject(parent)
{
    // The process ends: its transfers end with it, paused, and the index says so.
    if (ProcessExit *exit = ProcessExit::instance())
        connect(exit, &ProcessExit::quitting, this, &DownloadManager::dispose);
}

DownloadManager &DownloadManager::instance()
{
    // Heap-allocated and never deleted, so it stays valid for index writes still running while the
    // process ends.
    static DownloadManager *manager = new DownloadManager(); // lives as long as the process
    return *manager;
}

Task<void> DownloadManager::init()
{
    // The flag is set only at the end, so an init that raised can be called again.
    if (m_isInitialized)
        co_return;

    const std::optional<QString> documents = co_await DocumentsFolder::documentsPath();
    if (!documents || documents->isEmpty())
        throw std::runtime_error("The documents folder is not available");
    if (!m_folder.createIn(*documents))
        throw std::runtime_error(QStringLiteral("Cannot create %1").arg(m_folder.path()).toStdString());

    // A failed read is only logged and init goes on with an empty table; only the folder steps
    // raise.
    std::optional<QString> raw;
    try {
        raw = co_await SecureStorageService::read(indexEntry);
    } catch (const std::exception &error) {
        qCDebug(lcDownloads).noquote() << "[DownloadManager] Error reading download index: " + QString::fromUtf8(error.what());
    }
    if (raw && !raw->isEmpty())
        readIndex(*raw);

    // The flag is set before tellAll, so a listener reading isInitialized on its signal sees true.
    m_isInitialized = true;
    tellAll();
}

void DownloadManager::readIndex(const QString &raw)
{
    const download_index::Reading reading = download_index::read(raw);
    // A text that is not a list drops the whole index; a list that was cut short still yields the
    // elements read before the cut.
    if (!reading.notAList.isEmpty()) {
        qCDebug(lcDownloads).noquote() << "[DownloadManager] Error reading download index: the index is not a list but " + reading.notAList;
        return;
    }
    if (reading.cutShort) {
        qCDebug(lcDownloads).noquote() << "[DownloadManager] Error reading download index: the index is cut short";
    }
    int position = 0;
    for (const download_index::Element &element : reading.elements) {
        // Counted from 1, so the log reads like "element 3 of 5".
        ++position;
        if (!element.item) {
            qCWarning(lcDownloads).noquote() << QStringLiteral("[DownloadManager] Dropped download index element %1 of %2: %3")
                                                    .arg(position)
                                                    .arg(reading.elements.size())
                                                    .arg(element.error);
            continue;
        }
        takeIndexedItem(*element.item);
    }
}

void DownloadManager::takeIndexedItem(DownloadItem item)
{
    const QString key = item.key();
    // An entry whose file is gone is dropped, wherever it pointed.
    if (item.localEncPath.isEmpty() || !QFileInfo::exists(item.localEncPath)) {
        qCDebug(lcDownloads).noquote() << "[DownloadManager] Dropped download index entry" << key
                                       << "whose file is gone:" << item.localEncPath;
        return;
    }
    // No transfer survives the process: an entry that was queued or running waits for Resume.
    if (item.status == DownloadStatus::Queued || item.status == DownloadStatus::Downloading)
        item.status = DownloadStatus::Paused;
    // Both the key and the stored path must pass: a key holding "/" or a path in another folder
    // makes the item failed instead of kept.
    if (!m_folder.isSafeKey(key) || !m_folder.contains(item.localEncPath)) {
        // Kept as a failed item so the student sees it; its file is never touched.
        qCWarning(lcDownloads).noquote() << "[DownloadManager] Refusing index entry" << key
                             << "whose file lies outside secure_videos:" << item.localEncPath;
        putRefused(key, std::move(item));
        return;
    }
    m_table.put(key, item);
}

void DownloadManager::putRefused(const QString &key, DownloadItem item)
{
    item.status = DownloadStatus::Failed;
    item.speedText.clear();
    m_table.put(key, item);
}

void DownloadManager::pauseDownload(const QString &subject, const QString &videoId)
{
    pauseKey(lectureKey(subject, videoId));
}

void DownloadManager::pauseKey(const QString &key)
{
    // No handle means nothing runs for that key (or it was already paused), and the item is left
    // as it is.
    const auto handle = m_cancelHandles.find(key);
    if (handle == m_cancelHandles.end())
        return;
    // The token is copied before the erase, because the iterator's value does not survive it.
    const std::shared_ptr<CancelToken> token = handle.value();
    m_cancelHandles.erase(handle);
    token->cancel();
    // The item shows paused at once, though the transfer ends later; a pending write failure is
    // retried, so the index gets the paused state.
    if (DownloadItem *item = m_table.find(key)) {
        item->status = DownloadStatus::Paused;
        item->speedText.clear();
        tell(key, DownloadChange::Status | DownloadChange::Speed);
        if (!m_indexWriteError.isEmpty())
            retryIndexWrite();
    }
}

void DownloadManager::dispose()
{
    // The manager itself stays (it is the process's); what it runs for the root ends here. Partial
    // files keep their bytes for a later resume.
    const QStringList running = m_cancelHandles.keys();
    for (const QString &key : running)
        pauseKey(key);
    // The cancelled transfers write the index only once they have wound down: the paused states are
    // written now, and the end of the process waits for that write.
    if (m_isInitialized && !running.isEmpty())
        detach(this, saveIndexBeforeExit());
}

Task<void> DownloadManager::saveIndexBeforeExit()
{
    // Held until the write finishes, so the end of the process waits for the paused states to
    // reach the index.
    const ProcessExit::Hold untilWritten;
    co_await saveIndex();
}

bool DownloadManager::forgetMissingFile(const QString &subject, const QString &videoId)
{
    const QString key = lectureKey(subject, videoId);
    const DownloadItem *item = findItem(key);
    // Returns false when there is no item, when the item is not completed, or when its file still
    // exists.
    if (!item || item->status != DownloadStatus::Completed || QFileInfo::exists(item->localEncPath))
        return false;
    qCDebug(lcDownloads).noquote() << "[DownloadManager] The file of " + key + " is gone: its download is forgotten";
    removeItem(key);
    tell(key, DownloadChange::Removed);
    // The write runs detached, so this returns before the index is written.
    retryIndexWrite();
    return true;
}

Task<void> DownloadManager::deleteDownload(QString subject, QString videoId)
{
    pauseDownload(subject, videoId);
    const QString key = lectureKey(subject, videoId);
    // Counted even when there is no item, so a start waiting on an earlier transfer's end sees
    // that a delete came after it.
    ++m_deletions[key];
    const DownloadItem *item = findItem(key);
    if (!item)
        co_return;

    const QString path = item->localEncPath;
    // A path outside the folder is refused before it is even looked at.
    if (!path.isEmpty() && !m_folder.contains(path)) {
        qCWarning(lcDownloads).noquote() << "[DownloadManager] Refusing to delete" << path << "outside secure_videos";
    } else if (!path.isEmpty() && (QFileInfo::exists(path) || QFileInfo(path).isSymLink())) {
        QFile file(path);
        if (!file.remove())
            qCDebug(lcDownloads).noquote() << "[DownloadManager] Error deleting file: " + file.errorString();
    }

    // The item goes and the index is written even when the file could not be removed.
    removeItem(key);
    // Listeners hear Removed only after the write attempt has finished.
    co_await saveIndex();
    tell(key, DownloadChange::Removed);
}

Task<void> DownloadManager::cancelDownload(QString subject, QString videoId)
{
    co_await deleteDownload(std::move(subject), std::move(videoId));
}

Task<void> DownloadManager::restartDownload(VideoItem video)
{
    // moduleKey is the subject part of the lecture key.
    co_await deleteDownload(video.moduleKey, video.id);
    co_await startDownload(std::move(video));
}

std::optional<DownloadItem> DownloadManager::getItem(const QString &subject, const QString &videoId) const
{
    if (const DownloadItem *item = findItem(lectureKey(subject, videoId)))
        return *item;
    return std::nullopt;
}

bool DownloadManager::isDownloaded(const QString &subject, const QString &videoId) const
{
    const DownloadItem *item = findItem(lectureKey(subject, videoId));
    return item && item->status == DownloadStatus::Completed;
}

bool DownloadManager::isTransferRunning(const QString &subject, const QString &videoId) const
{
    return m_transfers.contains(lectureKey(subject, videoId));
}

QList<DownloadItem> DownloadManager::items() const
{
    return m_table.items();
}

QList<DownloadItem> DownloadManager::completedDownloads() const
{
    return m_table.completed();
}

void DownloadManager::updateTotals(const QString &key)
{
    // The totals are read before and after the recount, so their signals fire only when a value
    // really changed.
    const int countBefore = completedCount();
    const qint64 totalBefore = totalDownloadedSizeBytes();
    m_table.recountCompleted(key);
    tellTotals(countBefore, totalBefore);
}

void DownloadManager::tellTotals(int countBefore, qint64 totalBefore)
{
    if (completedCount() != countBefore)
        emit completedCountChanged();
    if (totalDownloadedSizeBytes() != totalBefore)
        emit totalDownloadedSizeBytesChanged();
}

bool DownloadManager::announceAppended()
{
    // Example: with 3 rows announced and 5 items, the count becomes 5 and one itemsAppended covers
    // rows 3 and 4.
    if (m_announcedCount >= itemCount())
        return false;
    m_announcedCount = itemCount();
    emit itemsAppended();
    return true;
}

void DownloadManager::tell(const QString &key, DownloadChanges changes)
{
    // A change on an item put since the last announcement is also reported as Added.
    if (announceAppended())
        changes |= DownloadChange::Added;
    // A change of speed alone never moves the totals, so it skips the recount.
    if (changes & (DownloadChange::Status | DownloadChange::Progress | DownloadChange::Added | DownloadChange::Removed))
        updateTotals(key);
    emit itemChanged(key, changes);
    emit changed();
}

void DownloadManager::tellAll()
{
    announceAppended();
    const int countBefore = completedCount();
    const qint64 totalBefore = totalDownloadedSizeBytes();
    m_table.recountAllCompleted();
    emit allItemsChanged();
    tellTotals(countBefore, totalBefore);
    emit isInitializedChanged();
    emit storageDirectoryChanged();
    emit changed();
}

void DownloadManager::resetForTesting()
{
    // Raising the generation makes transfers still winding down see that they no longer own the
    // table.
    ++m_generation;
    for (const auto &token : std::as_const(m_cancelHandles))
        token->cancel();
    emit itemsAboutToBeCleared();
    m_table.clear();
    m_announcedCount = 0;
    emit itemsCleared();
    // The handles were cancelled above; they are only dropped after the table is cleared.
    m_cancelHandles.clear();
    m_transfers.clear();
    m_deletions.clear();
    m_isInitialized = false;
    m_folder.forget();
    if (!m_indexWriteError.isEmpty()) {
        m_indexWriteError.clear();
        emit indexWriteErrorChanged();
    }
    tellAll();
}

const DownloadItem *DownloadManager::findItem(const QString &key) const
{
    return m_table.find(key);
}

void DownloadManager::removeItem(const QString &key)
{
    const int row = rowOf(key);
    if (row < 0)
        return;
    // Example: with 4 rows announced, removing row 2 is signalled and the count drops to 3, while
    // removing row 5, never announced, is silent.
    const bool announced = row < m_announcedCount;
    if (announced)
        emit itemAboutToBeRemoved(row);
    m_table.remove(key);
    if (announced) {
        --m_announcedCount;
        emit itemRemoved(row);
    }
}

Task<void> DownloadManager::writeIndex()
{
    co_await SecureStorageService::write(indexEntry, download_index::write(m_table.items()));
}

Task<void> DownloadManager::saveIndex()
{
    // Writes finish in the order they were issued; only the last one decides what is shown.
    const quint64 attempt = ++m_indexWrites;
    QString error;
    try {
        co_await writeIndex();
    } catch (...) {
        error = errorText(std::current_exception());
        qCDebug(lcDownloads).noquote() << "[DownloadManager] Error writing download index: " + error;
    }
    // A success gives an empty error, which clears a shown failure; an unchanged error emits
    // nothing.
    if (attempt != m_indexWrites || error == m_indexWriteError)
        co_return;
    m_indexWriteError = error;
    emit indexWriteErrorChanged();
    emit changed();
}

void DownloadManager::retryIndexWrite()
{
    // The table in memory is the truth; the index catches up with it. saveIndex never raises, so
    // the task may run on alone.
    detach(this, saveIndex());
}

} // namespace velcarion
