#pragma once
// Lecture files saved for viewing without a connection: one DownloadItem per lecture key, one
// running transfer per lecture key, and an index of the table in the encrypted store.
//
// Files live only in "secure_videos" under the documents folder, named <lecture key>.enc. A lecture
// key with a path separator, or an index entry whose existing file lies outside that folder, is
// refused: logged, the item marked failed, the file never written or deleted. An index entry whose
// file does not exist is dropped at init, wherever it pointed.
//
// A failed index write does not fail the operation that wrote it: it is logged and kept in
// indexWriteError, and the next change of an item writes the whole index again.
//
// A start for a lecture whose transfer is running is ignored (the running transfer goes on); a start
// for a lecture whose transfer was cancelled but has not ended yet waits for that end and then starts,
// unless the lecture was deleted or cancelled after that start was called.

#include "models/download_item.h"
#include "engine/task.h"
#include "services/api_service_download.h"
#include "services/download_folder.h"
#include "services/download_table.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace velcarion {

class CancelToken;
struct VideoItem;
// What changed on one item, for the models and the per-lecture state objects that observe the manager.
enum class DownloadChange { Status = 0x1, Progress = 0x2, Speed = 0x4, Added = 0x8, Removed = 0x10 };
Q_DECLARE_FLAGS(DownloadChanges, DownloadChange)

class DownloadManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("DownloadManager is the process-wide instance handed out by the app root")

    Q_PROPERTY(bool isInitialized READ isInitialized NOTIFY isInitializedChanged FINAL)
    Q_PROPERTY(QString storageDirectory READ storageDirectory NOTIFY storageDirectoryChanged FINAL)
    Q_PROPERTY(int completedCount READ completedCount NOTIFY completedCountChanged FINAL)
    Q_PROPERTY(qint64 totalDownloadedSizeBytes READ totalDownloadedSizeBytes NOTIFY totalDownloadedSizeBytesChanged FINAL)
    // Why the last write of the download index failed; empty once a write succeeded.
    Q_PROPERTY(QString indexWriteError READ indexWriteError NOTIFY indexWriteErrorChanged FINAL)

public:
    static DownloadManager &instance();

    // Once per process: finds the documents folder, creates secure_videos and reads the index
    // (items whose files are gone are dropped). Raises when the documents folder is unavailable.
    Task<void> init();

    // Completes when the transfer has ended (completed, failed or paused); returns at once for a
    // completed lecture and for one whose transfer is running.
    Task<void> startDownload(VideoItem video);
    // Cancels the running transfer of that lecture; the item shows paused at once.
    Q_INVOKABLE void pauseDownload(const QString &subject, const QString &videoId);
    // When the app root goes, and when the application quits: every running transfer is cancelled
    // and shows paused at once, and the index with those paused states is written in a later turn
    // (the end of the process waits for that write; no event loop runs inside this call).
    void dispose();
    // For a completed lecture whose file is no longer there: forgets the item (the lists and totals
    // drop it) and writes the index. False when the lecture is not completed or its file exists.
    bool forgetMissingFile(const QString &subject, const QString &videoId);
    // Cancels, deletes the file, forgets the item and writes the index.
    Task<void> deleteDownload(QString subject, QString videoId);
    Task<void> cancelDownload(QString subject, QString videoId);
    // deleteDownload then startDownload, both awaited.
    Task<void> restartDownload(VideoItem video);

    std::optional<DownloadItem> getItem(const QString &subject, const QString &videoId) const;
    // The item under the lecture key, or nullptr; valid until the table changes.
    const DownloadItem *findItem(const QString &key) const;
    Q_INVOKABLE bool isDownloaded(const QString &subject, const QString &videoId) const;

    // Every item, in table order.
    QList<DownloadItem> items() const;
    int itemCount() const { return m_table.count(); }
    // The item at that table position (0 <= row < itemCount()).
    const DownloadItem &itemAt(int row) const { return m_table.at(row); }
    // The table position of the lecture key, or -1.
    int rowOf(const QString &key) const { return m_table.rowOf(key); }
    QList<DownloadItem> completedDownloads() const;
    // Kept as items change: no pass over the table.
    int completedCount() const { return m_table.completedCount(); }
    qint64 totalDownloadedSizeBytes() const { return m_table.completedBytes(); }
    bool isInitialized() const { return m_isInitialized; }
    QString storageDirectory() const { return m_folder.path(); }
    QString indexWriteError() const { return m_indexWriteError; }
    // Whether a transfer of that lecture is still running (also cancelled ones that have not ended).
    bool isTransferRunning(const QString &subject, const QString &videoId) const;

    // The speed text of a sample: nothing below speedSampleMs, else "2.0 MB/s" above 1024 KB/s,
    // "500 KB/s" otherwise.
    static std::optional<QString> formatSpeed(qint64 bytes, qint64 elapsedMs);
    // A running transfer's progress is told with a speed sample, at most once per this interval; the
    // last bytes reported within an interval are told at its end.
    static constexpr int speedSampleMs = 500;
    // A running transfer whose bytes stopped coming for this long shows no speed.
    static constexpr int speedStallMs = 3000;

    // Tests: forget everything as a restart would (no transfer may be running).
    void resetForTesting();

signals:
    // After every change, for C++ listeners that want to hear of any.
    void changed();
    // After each change to one lecture's item. A new item's row was announced by itemsAppended first.
    void itemChanged(const QString &key, velcarion::DownloadChanges changes);
    // Rows at the end of the table that listeners have not heard of yet, up to itemCount().
    void itemsAppended();
    // Around the removal of a row listeners have heard of (a row never announced goes silently).
    void itemAboutToBeRemoved(int row);
    void itemRemoved(int row);
    // Around emptying the whole table (resetForTesting).
    void itemsAboutToBeCleared();
    void itemsCleared();
    // After the whole table was read or emptied (init, reset): every item may differ.
    void allItemsChanged();
    void isInitializedChanged();
    void storageDirectoryChanged();
    void completedCountChanged();
    void totalDownloadedSizeBytesChanged();
    void indexWriteErrorChanged();

private:
    explicit DownloadManager(QObject *parent = nullptr);

    struct Transfer; // one running transfer of one lecture key
    struct EndAwaiter;

    // Takes the items of the index text into the table: a damaged element drops only itself, and
    // every drop is logged with its reason.
    void readIndex(const QString &raw);
    // One item read back: dropped when its file is gone, kept as failed when its file lies outside.
    void takeIndexedItem(DownloadItem item);
    // Puts the item as failed: its file is never touched.
    void putRefused(const QString &key, DownloadItem item);
    void removeItem(const QString &key);
    void pauseKey(const QString &key);

    // Starting and running a transfer (download_manager_transfer.cpp), in the order of its steps.
    // The item under the key, or a new one made from the lecture.
    DownloadItem itemToStart(const QString &key, const VideoItem &video) const;
    // The item writes the lecture's own file; bytes there without an item are discarded.
    void prepareTarget(const QString &key, DownloadItem &item);
    // Queued, then downloading with a new transfer and its cancel handle.
    std::shared_ptr<Transfer> beginTransfer(const QString &key, DownloadItem item);
    Task<void> runTransfer(QString key, VideoItem video, std::shared_ptr<Transfer> transfer);
    // Whether the transfer belongs to the table of now (see resetForTesting).
    bool owns(const Transfer &transfer) const;
    // The speed mark, the watch that clears the speed of a stalled transfer, and the timer that tells
    // the bytes a sample interval left untold.
    void startSpeedWatch(const QString &key, const std::shared_ptr<Transfer> &transfer);
    void onProgress(const QString &key, Transfer &transfer, qint64 received, qint64 total);
    // Tells the bytes not told yet with a new speed sample, or arms the timer that does once one may be taken.
    void tellProgress(const QString &key, Transfer &transfer);
    // What the transfer is told of the partial file, and how it reports the answer's head.
    download_transfer::Resume resumeFor(const QString &key, const std::shared_ptr<Transfer> &transfer);
    // Completed with a whole lecture file, else failed with the file deleted.
    void checkFinishedFile(const QString &key, const QString &target);
    // Paused when cancelled, else failed with the reason kept and logged.
    void recordFailure(const QString &key, const std::exception_ptr &failure);
    // Its own handle and entry go, and those waiting for its end wake.
    void endTransfer(const QString &key, const std::shared_ptr<Transfer> &transfer);

    Task<void> writeIndex();
    // writeIndex, its failure logged and kept in indexWriteError instead of raised.
    Task<void> saveIndex();
    // saveIndex, which the end of the process waits for.
    Task<void> saveIndexBeforeExit();
    // After a failed write: the next change of an item writes the index again.
    void retryIndexWrite();
    // Tells the listeners of one item's change: new rows, the totals, itemChanged, changed().
    void tell(const QString &key, DownloadChanges changes);
    // Tells the listeners after the whole table changed (init, reset).
    void tellAll();
    // Announces the rows appended since the last announcement; true when there were any.
    bool announceAppended();
    void updateTotals(const QString &key);
    // Tells the listeners of the totals that differ from these.
    void tellTotals(int countBefore, qint64 totalBefore);

    DownloadTable m_table;
    DownloadFolder m_folder;
    // The running transfers' cancel handles; at most one per lecture key. A pause removes it.
    QHash<QString, std::shared_ptr<CancelToken>> m_cancelHandles;
    // Every transfer that has not reached its end, cancelled or not.
    QHash<QString, std::shared_ptr<Transfer>> m_transfers;
    // Deletes per lecture key, so a start sees one called after it, before its transfer began.
    QHash<QString, quint64> m_deletions;
    bool m_isInitialized = false;
    quint64 m_generation = 0; // raised by resetForTesting
    QString m_indexWriteError;
    quint64 m_indexWrites = 0;
    // Rows the listeners have heard of (itemsAppended); a new item's row joins at the next tell.
    int m_announcedCount = 0;
};

} // namespace velcarion

Q_DECLARE_OPERATORS_FOR_FLAGS(velcarion::DownloadChanges)
