// DownloadManager: starting a lecture's transfer and running it to its end.
#include "services/download_manager.h"

#include "core/cancel_token.h"
#include "core/http_exception.h"
#include "core/logging.h"
#include "models/video_item.h"
#include "services/api_service.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <vector>

namespace velcarion {

namespace {
// A finished file this short is an error page, not a lecture.
constexpr qint64 minimumLectureBytes = 102400;
// How often a running transfer looks whether its bytes stopped coming.
constexpr int stallCheckMs = 500;

// The byte counts of a progress report; a total of 0 (unknown) leaves the progress as it was.
void setBytes(DownloadItem &item, qint64 received, qint64 total)
{
    item.downloadedBytes = received;
    item.totalBytes = total;
    if (total > 0)
        item.progress = std::clamp(static_cast<double>(received) / static_cast<double>(total), 0.0, 1.0);
}
} // namespace

struct DownloadManager::Transfer {
    std::shared_ptr<CancelToken> token;
    // The table this transfer belongs to; a reset for a test starts another, and the transfers of
    // the one before end without touching it, as if their process had been killed.
    quint64 generation = 0;
    bool ended = false;
    std::vector<std::coroutine_handle<>> waiters;
    // Speed mark: bytes at the last sample and the time since it.
    qint64 markBytes = 0;
    QElapsedTimer mark;
    // Time since bytes last arrived; a stalled transfer shows no speed.
    QElapsedTimer lastBytes;
    QTimer stallWatch;
    // Bytes reported by the transfer that the listeners have not been told of yet, and the timer that
    // tells them once a sample may be taken.
    bool untold = false;
    QTimer trailingReport;

    void end()
    {
        ended = true;
        stallWatch.stop();
        trailingReport.stop();
        for (auto waiter : std::exchange(waiters, {}))
            resumeLater(waiter);
    }
};

// co_await EndAwaiter{transfer}: resumes once that transfer has reached its end.
struct DownloadManager::EndAwaiter {
    std::shared_ptr<Transfer> transfer;
    bool await_ready() const noexcept { return transfer->ended; }
    void await_suspend(std::coroutine_handle<> h) { transfer->waiters.push_back(h); }
    void await_resume() const noexcept {}
};

bool DownloadManager::owns(const Transfer &transfer) const { return transfer.generation == m_generation; }

Task<void> DownloadManager::startDownload(VideoItem video)
{
    const QString key = video.lectureKey();
    // A delete or cancel called after this start, before its transfer begins, is the student's last word.
    const quint64 deletions = m_deletions.value(key);
    co_await init();
    if (m_deletions.value(key) != deletions)
        co_return;

    // One transfer per lecture key: a running one goes on alone; a cancelled one is waited for, so
    // that two writers never share the file.
    while (m_transfers.contains(key)) {
        std::shared_ptr<Transfer> running = m_transfers.value(key);
        if (!running->token->isCancelled()) {
            qCDebug(lcDownloads).noquote() << "[DownloadManager] Video " + key + " is already downloading.";
            co_return;
        }
        co_await EndAwaiter{running};
        if (m_deletions.value(key) != deletions)
            co_return;
    }

    if (isDownloaded(video.moduleKey, video.id)) {
        qCDebug(lcDownloads).noquote() << "[DownloadManager] Video " + key + " is already downloaded.";
        co_return;
    }

    DownloadItem item = itemToStart(key, video);
    if (!m_folder.isSafeKey(key)) {
        qCWarning(lcDownloads).noquote() << "[DownloadManager] Refusing lecture key" << key
                             << "that would place its file outside secure_videos";
        putRefused(key, std::move(item));
        tell(key, DownloadChange::Status | DownloadChange::Speed);
        co_await saveIndex();
        tell(key, DownloadChange::Status);
        co_return;
    }
    prepareTarget(key, item);
    std::shared_ptr<Transfer> transfer = beginTransfer(key, std::move(item));
    co_await runTransfer(key, std::move(video), std::move(transfer));
}

DownloadItem DownloadManager::itemToStart(const QString &key, const VideoItem &video) const
{
    if (const DownloadItem *existing = findItem(key))
        return *existing;
    DownloadItem item;
    item.videoId = video.id;
    item.subject = video.moduleKey;
    item.title = video.title;
    item.filename = video.filename;
    item.durationSeconds = video.durationSeconds;
    item.localEncPath = m_folder.filePathFor(key);
    return item;
}

void DownloadManager::prepareTarget(const QString &key, DownloadItem &item)
{
    const QString target = m_folder.filePathFor(key);
    if (!m_folder.contains(item.localEncPath)) {
        // An entry refused at init: the new transfer writes the lecture's own file instead.
        item.localEncPath = target;
    }
    if (!findItem(key) && QFileInfo::exists(target)) {
        // Bytes without an item carry no proof of the file they came from: they are never resumed.
        qCDebug(lcDownloads).noquote() << "[DownloadManager] Starting " + key + " from zero: its file has no index entry";
        if (!QFile::remove(target))
            QFile::resize(target, 0);
    }
}

std::shared_ptr<DownloadManager::Transfer> DownloadManager::beginTransfer(const QString &key, DownloadItem item)
{
    item.status = DownloadStatus::Queued;
    item.failureReason.clear();
    m_table.put(key, item);
    tell(key, DownloadChange::Status);
    if (!m_indexWriteError.isEmpty())
        retryIndexWrite();

    auto transfer = std::make_shared<Transfer>();
    transfer->token = CancelToken::create();
    transfer->generation = m_generation;
    m_cancelHandles.insert(key, transfer->token);
    m_transfers.insert(key, transfer);
    if (DownloadItem *current = m_table.find(key))
        current->status = DownloadStatus::Downloading;
    tell(key, DownloadChange::Status);
    return transfer;
}

Task<void> DownloadManager::runTransfer(QString key, VideoItem video, std::shared_ptr<Transfer> transfer)
{
    const QString target = m_folder.filePathFor(key);
    startSpeedWatch(key, transfer);
    download_transfer::Resume resume = resumeFor(key, transfer);

    std::exception_ptr failure;
    try {
        std::weak_ptr<Transfer> weak = transfer;
        co_await ApiService::instance().downloadEncryptedVideo(
            transfer->token, video.downloadUrl,
            [this, key, weak](qint64 received, qint64 total) {
                if (auto alive = weak.lock(); alive && owns(*alive))
                    onProgress(key, *alive, received, total);
            },
            target, std::move(resume));
        checkFinishedFile(key, target);
    } catch (...) {
        failure = std::current_exception();
    }

    if (!owns(*transfer)) {
        // Abandoned by a reset: the table and the index are another's now.
        transfer->end();
        co_return;
    }
    if (failure)
        recordFailure(key, failure);
    endTransfer(key, transfer);
    co_await saveIndex();
    tell(key, DownloadChange::Status | DownloadChange::Progress | DownloadChange::Speed);
}

void DownloadManager::startSpeedWatch(const QString &key, const std::shared_ptr<Transfer> &transfer)
{
    transfer->markBytes = 0;
    transfer->mark.start();
    transfer->lastBytes.start();
    transfer->stallWatch.setInterval(stallCheckMs);
    connect(&transfer->stallWatch, &QTimer::timeout, this, [this, key, weak = std::weak_ptr<Transfer>(transfer)] {
        const auto alive = weak.lock();
        DownloadItem *item = alive && owns(*alive) ? m_table.find(key) : nullptr;
        if (!alive || !item || alive->lastBytes.elapsed() < speedStallMs || item->speedText.isEmpty())
            return;
        item->speedText.clear();
        tell(key, DownloadChange::Speed);
    });
    transfer->stallWatch.start();

    transfer->trailingReport.setSingleShot(true);
    connect(&transfer->trailingReport, &QTimer::timeout, this, [this, key, weak = std::weak_ptr<Transfer>(transfer)] {
        if (const auto alive = weak.lock(); alive && owns(*alive))
            tellProgress(key, *alive);
    });
}

void DownloadManager::onProgress(const QString &key, Transfer &transfer, qint64 received, qint64 total)
{
    DownloadItem *item = m_table.find(key);
    if (!item)
        return;
    transfer.lastBytes.restart();
    // The file started again from zero: so does the speed sample.
    if (received < transfer.markBytes) {
        transfer.markBytes = received;
        transfer.mark.restart();
    }
    setBytes(*item, received, total);
    transfer.untold = true;
    tellProgress(key, transfer);
}

void DownloadManager::tellProgress(const QString &key, Transfer &transfer)
{
    DownloadItem *item = m_table.find(key);
    // A paused item keeps an empty speed text; its transfer's end tells the bytes.
    if (!item || !transfer.untold || transfer.token->isCancelled())
        return;
    const qint64 elapsed = transfer.mark.elapsed();
    const std::optional<QString> speed = formatSpeed(item->downloadedBytes - transfer.markBytes, elapsed);
    if (!speed) {
        // Within a sample interval: told at its end, unless a later report comes first.
        if (!transfer.trailingReport.isActive())
            transfer.trailingReport.start(int(std::max<qint64>(1, speedSampleMs - elapsed)));
        return;
    }
    transfer.trailingReport.stop();
    transfer.untold = false;
    item->speedText = *speed;
    transfer.markBytes = item->downloadedBytes;
    transfer.mark.restart();
    tell(key, DownloadChange::Progress | DownloadChange::Speed);
}

std::optional<QString> DownloadManager::formatSpeed(qint64 bytes, qint64 elapsedMs)
{
    if (elapsedMs < speedSampleMs)
        return std::nullopt;
    const double kbPerSecond = static_cast<double>(bytes) / 1024.0 / (static_cast<double>(elapsedMs) / 1000.0);
    if (kbPerSecond > 1024.0)
        return QString::number(kbPerSecond / 1024.0, 'f', 1) + QStringLiteral(" MB/s");
    return QString::number(qRound64(kbPerSecond)) + QStringLiteral(" KB/s");
}

download_transfer::Resume DownloadManager::resumeFor(const QString &key, const std::shared_ptr<Transfer> &transfer)
{
    download_transfer::Resume resume;
    if (const DownloadItem *item = findItem(key)) {
        resume.validator = item->validator;
        resume.expectedTotal = item->totalBytes;
    }
    resume.onValidator = [this, key, weak = std::weak_ptr<Transfer>(transfer)](const QString &validator) {
        const auto alive = weak.lock();
        if (DownloadItem *item = alive && owns(*alive) ? m_table.find(key) : nullptr)
            item->validator = validator;
    };
    // The item is in the index before the first byte reaches the file: a process killed mid-transfer
    // leaves the validator and total that a later resume needs to append only bytes of the same file.
    resume.onHead = [this, key, weak = std::weak_ptr<Transfer>(transfer)](const QString &validator, qint64 total,
                                                                          qint64 kept) -> Task<void> {
        const auto alive = weak.lock();
        DownloadItem *item = alive && owns(*alive) ? m_table.find(key) : nullptr;
        if (!item)
            co_return;
        item->validator = validator;
        setBytes(*item, kept, total);
        tell(key, DownloadChange::Progress);
        co_await saveIndex();
    };
    return resume;
}

void DownloadManager::checkFinishedFile(const QString &key, const QString &target)
{
    // The transfer completes only with the whole file; this size check refuses error pages.
    const QFileInfo file(target);
    DownloadItem *item = m_table.find(key);
    if (file.exists() && file.size() > minimumLectureBytes) {
        if (item) {
            item->status = DownloadStatus::Completed;
            item->progress = 1.0;
            item->downloadedAt = QDateTime::currentDateTime();
            item->speedText.clear();
        }
        qCDebug(lcDownloads).noquote() << "[DownloadManager] Download complete for " + key;
        return;
    }
    if (file.exists())
        QFile::remove(target);
    if (item) {
        item->status = DownloadStatus::Failed;
        item->speedText.clear();
        item->validator.clear();
        item->failureReason = QStringLiteral("the server sent no lecture file");
    }
}

void DownloadManager::recordFailure(const QString &key, const std::exception_ptr &failure)
{
    DownloadStatus status = DownloadStatus::Failed;
    QString reason;
    try {
        std::rethrow_exception(failure);
    } catch (const HttpException &error) {
        if (error.kind() == HttpException::Kind::Cancel)
            status = DownloadStatus::Paused;
        else
            qCDebug(lcDownloads).noquote() << "[DownloadManager] Download error for " + key + ": " + error.message();
        reason = error.message();
    } catch (...) {
        reason = errorText(failure);
        qCDebug(lcDownloads).noquote() << "[DownloadManager] Unexpected error: " + reason;
    }
    if (DownloadItem *item = m_table.find(key)) {
        item->status = status;
        item->speedText.clear();
        item->failureReason = status == DownloadStatus::Failed ? reason : QString();
    }
}

void DownloadManager::endTransfer(const QString &key, const std::shared_ptr<Transfer> &transfer)
{
    // Only this transfer's own handle goes; a newer transfer's stays.
    if (m_cancelHandles.value(key) == transfer->token)
        m_cancelHandles.remove(key);
    if (m_transfers.value(key) == transfer)
        m_transfers.remove(key);
    transfer->end();
}

} // namespace velcarion
