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

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace velcarion {

class CancelToken;
struct VideoItem;

class DownloadManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("DownloadManager is the process-wide instance handed out by the app root")

    Q_PROPERTY(bool isInitialized READ isInitialized NOTIFY changed)
    Q_PROPERTY(QString storageDirectory READ storageDirectory NOTIFY changed)
    Q_PROPERTY(QVariantList completedDownloads READ completedDownloadsForView NOTIFY changed)
    Q_PROPERTY(qint64 totalDownloadedSizeBytes READ totalDownloadedSizeBytes NOTIFY changed)
    // Why the last write of the download index failed; empty once a write succeeded.
    Q_PROPERTY(QString indexWriteError READ indexWriteError NOTIFY changed)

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
    // Cancels, deletes the file, forgets the item and writes the index.
    Task<void> deleteDownload(QString subject, QString videoId);
    Task<void> cancelDownload(QString subject, QString videoId);
    // deleteDownload then startDownload, both awaited.
    Task<void> restartDownload(VideoItem video);

    std::optional<DownloadItem> getItem(const QString &subject, const QString &videoId) const;
    Q_INVOKABLE bool isDownloaded(const QString &subject, const QString &videoId) const;
    // For views: the item as a downloadItem value, or null.
    Q_INVOKABLE QVariant itemFor(const QString &subject, const QString &videoId) const;

    // Every item, in table order.
    QList<DownloadItem> items() const;
    QList<DownloadItem> completedDownloads() const;
    qint64 totalDownloadedSizeBytes() const;
    bool isInitialized() const { return m_isInitialized; }
    QString storageDirectory() const { return m_storageDirectory; }
    QString indexWriteError() const { return m_indexWriteError; }
    // Whether a transfer of that lecture is still running (also cancelled ones that have not ended).
    bool isTransferRunning(const QString &subject, const QString &videoId) const;

    // The speed text of a sample: nothing below 500 ms, else "2.0 MB/s" above 1024 KB/s, "500 KB/s"
    // otherwise.
    static std::optional<QString> formatSpeed(qint64 bytes, qint64 elapsedMs);
    // A running transfer whose bytes stopped coming for this long shows no speed.
    static constexpr int speedStallMs = 3000;

    // Tests: forget everything as a restart would (no transfer may be running).
    void resetForTesting();

signals:
    void changed();

private:
    explicit DownloadManager(QObject *parent = nullptr);

    struct Transfer; // one running transfer of one lecture key
    struct EndAwaiter;

    QString filePathFor(const QString &key) const;
    bool isInsideStorage(const QString &path) const;
    bool isSafeKey(const QString &key) const;
    DownloadItem *findItem(const QString &key);
    const DownloadItem *findItem(const QString &key) const;
    void putItem(const QString &key, const DownloadItem &item);
    void removeItem(const QString &key);
    void onProgress(const QString &key, Transfer &transfer, qint64 received, qint64 total);
    Task<void> runTransfer(QString key, VideoItem video, std::shared_ptr<Transfer> transfer);
    Task<void> writeIndex();
    // writeIndex, its failure logged and kept in indexWriteError instead of raised.
    Task<void> saveIndex();
    // After a failed write: the next change of an item writes the index again.
    void retryIndexWrite();
    QVariantList completedDownloadsForView() const;

    // Items by lecture key, in insertion order.
    QHash<QString, DownloadItem> m_items;
    QStringList m_order;
    // The running transfers' cancel handles; at most one per lecture key. A pause removes it.
    QHash<QString, std::shared_ptr<CancelToken>> m_cancelHandles;
    // Every transfer that has not reached its end, cancelled or not.
    QHash<QString, std::shared_ptr<Transfer>> m_transfers;
    // Deletes per lecture key, so a start sees one called after it, before its transfer began.
    QHash<QString, quint64> m_deletions;
    bool m_isInitialized = false;
    QString m_storageDirectory;
    QString m_indexWriteError;
    quint64 m_indexWrites = 0;
};

} // namespace velcarion
