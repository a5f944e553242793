#include "services/download_manager.h"

#include "core/cancel_token.h"
#include "core/http_exception.h"
#include "core/logging.h"
#include "models/video_item.h"
#include "platform/documents_folder.h"
#include "services/api_service.h"
#include "services/secure_storage_service.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace velcarion {

namespace {
const QString indexEntry = QStringLiteral("offline_download_index");
// A finished file this short is an error page, not a lecture.
constexpr qint64 minimumLectureBytes = 102400;
// How often a running transfer looks whether its bytes stopped coming.
constexpr int stallCheckMs = 500;
// The longest a quitting program waits for the index of its paused transfers.
constexpr int disposeWriteMs = 5000;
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

    void end()
    {
        ended = true;
        stallWatch.stop();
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

DownloadManager::DownloadManager(QObject *parent) : QObject(parent) {}

DownloadManager &DownloadManager::instance()
{
    static DownloadManager *manager = new DownloadManager(); // lives as long as the process
    return *manager;
}

Task<void> DownloadManager::init()
{
    if (m_isInitialized)
        co_return;

    const std::optional<QString> documents = co_await DocumentsFolder::documentsPath();
    if (!documents || documents->isEmpty())
        throw std::runtime_error("The documents folder is not available");
    m_storageDirectory = QDir::cleanPath(*documents + QStringLiteral("/secure_videos"));
    if (!QDir().mkpath(m_storageDirectory))
        throw std::runtime_error(QStringLiteral("Cannot create %1").arg(m_storageDirectory).toStdString());

    std::optional<QString> raw;
    try {
        raw = co_await SecureStorageService::read(indexEntry);
    } catch (const std::exception &error) {
        qCDebug(lcDownloads).noquote() << "[DownloadManager] Error reading download index: " + QString::fromUtf8(error.what());
    }
    if (raw && !raw->isEmpty())
        readIndex(*raw);

    m_isInitialized = true;
    tellAll();
}

namespace {

// The elements of a JSON list, each as its own text, so that one damaged element costs only itself:
// the scan follows strings and nesting, and a list cut short still gives the elements before the cut.
// Nothing when the text is not a list at all.
struct IndexElements {
    std::vector<std::string> texts;
    bool cutShort = false;
};

std::optional<IndexElements> splitList(const std::string &text)
{
    size_t i = text.find_first_not_of(" \t\r\n");
    if (i == std::string::npos || text[i] != '[')
        return std::nullopt;
    IndexElements elements;
    int depth = 0;
    bool inString = false, escaped = false;
    size_t start = i + 1;
    for (++i; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        } else if (depth == 0 && (c == ',' || c == ']')) {
            std::string element = text.substr(start, i - start);
            if (element.find_first_not_of(" \t\r\n") != std::string::npos || c == ',')
                elements.texts.push_back(std::move(element));
            start = i + 1;
            if (c == ']')
                return elements;
        }
    }
    // No closing bracket: what follows the last separator may be a whole element or a piece of one.
    elements.cutShort = true;
    std::string tail = text.substr(std::min(start, text.size()));
    if (tail.find_first_not_of(" \t\r\n") != std::string::npos)
        elements.texts.push_back(std::move(tail));
    return elements;
}

} // namespace

void DownloadManager::readIndex(const QString &raw)
{
    const std::optional<IndexElements> elements = splitList(raw.toStdString());
    if (!elements) {
        QString kind;
        try {
            kind = QString::fromUtf8(Json::parse(raw.toStdString()).type_name());
        } catch (const std::exception &) {
            kind = QStringLiteral("unreadable text");
        }
        qCDebug(lcDownloads).noquote() << "[DownloadManager] Error reading download index: the index is not a list but " + kind;
        return;
    }
    if (elements->cutShort) {
        qCDebug(lcDownloads).noquote() << "[DownloadManager] Error reading download index: the index is cut short";
    }
    int position = 0;
    for (const std::string &text : elements->texts) {
        ++position;
        std::optional<DownloadItem> read;
        try {
            read = DownloadItem::fromJson(Json::parse(text));
        } catch (const std::exception &error) {
            qCWarning(lcDownloads).noquote() << QStringLiteral("[DownloadManager] Dropped download index element %1 of %2: %3")
                                                    .arg(position)
                                                    .arg(elements->texts.size())
                                                    .arg(QString::fromUtf8(error.what()));
            continue;
        }
        DownloadItem item = *read;
        const QString key = item.key();
        // An entry whose file is gone is dropped, wherever it pointed.
        if (item.localEncPath.isEmpty() || !QFileInfo::exists(item.localEncPath)) {
            qCDebug(lcDownloads).noquote() << "[DownloadManager] Dropped download index entry" << key
                                           << "whose file is gone:" << item.localEncPath;
            continue;
        }
        // No transfer survives the process: an entry that was queued or running waits for Resume.
        if (item.status == DownloadStatus::Queued || item.status == DownloadStatus::Downloading)
            item.status = DownloadStatus::Paused;
        if (!isSafeKey(key) || !isInsideStorage(item.localEncPath)) {
            // Kept as a failed item so the student sees it; its file is never touched.
            qCWarning(lcDownloads).noquote() << "[DownloadManager] Refusing index entry" << key
                                 << "whose file lies outside secure_videos:" << item.localEncPath;
            item.status = DownloadStatus::Failed;
            item.speedText.clear();
            putItem(key, item);
            continue;
        }
        putItem(key, item);
    }
}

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

    const QString target = filePathFor(key);
    DownloadItem item;
    if (const DownloadItem *existing = findItem(key)) {
        item = *existing;
    } else {
        item.videoId = video.id;
        item.subject = video.moduleKey;
        item.title = video.title;
        item.filename = video.filename;
        item.durationSeconds = video.durationSeconds;
        item.localEncPath = target;
    }

    if (!isSafeKey(key)) {
        qCWarning(lcDownloads).noquote() << "[DownloadManager] Refusing lecture key" << key
                             << "that would place its file outside secure_videos";
        item.status = DownloadStatus::Failed;
        item.speedText.clear();
        putItem(key, item);
        tell(key, DownloadChange::Status | DownloadChange::Speed);
        co_await saveIndex();
        tell(key, DownloadChange::Status);
        co_return;
    }
    if (!isInsideStorage(item.localEncPath)) {
        // An entry refused at init: the new transfer writes the lecture's own file instead.
        item.localEncPath = target;
    }
    if (!findItem(key) && QFileInfo::exists(target)) {
        // Bytes without an item carry no proof of the file they came from: they are never resumed.
        qCDebug(lcDownloads).noquote() << "[DownloadManager] Starting " + key + " from zero: its file has no index entry";
        if (!QFile::remove(target))
            QFile::resize(target, 0);
    }

    item.status = DownloadStatus::Queued;
    item.failureReason.clear();
    putItem(key, item);
    tell(key, DownloadChange::Status);
    if (!m_indexWriteError.isEmpty())
        retryIndexWrite();

    auto transfer = std::make_shared<Transfer>();
    transfer->token = CancelToken::create();
    transfer->generation = m_generation;
    m_cancelHandles.insert(key, transfer->token);
    m_transfers.insert(key, transfer);
    if (DownloadItem *current = findItem(key))
        current->status = DownloadStatus::Downloading;
    tell(key, DownloadChange::Status);

    co_await runTransfer(key, std::move(video), transfer);
}

Task<void> DownloadManager::runTransfer(QString key, VideoItem video, std::shared_ptr<Transfer> transfer)
{
    const QString target = filePathFor(key);
    transfer->markBytes = 0;
    transfer->mark.start();
    transfer->lastBytes.start();
    transfer->stallWatch.setInterval(stallCheckMs);
    connect(&transfer->stallWatch, &QTimer::timeout, this, [this, key, weak = std::weak_ptr<Transfer>(transfer)] {
        const auto alive = weak.lock();
        DownloadItem *item = alive && owns(*alive) ? findItem(key) : nullptr;
        if (!alive || !item || alive->lastBytes.elapsed() < speedStallMs || item->speedText.isEmpty())
            return;
        item->speedText.clear();
        tell(key, DownloadChange::Speed);
    });
    transfer->stallWatch.start();

    download_transfer::Resume resume;
    if (const DownloadItem *item = findItem(key)) {
        resume.validator = item->validator;
        resume.expectedTotal = item->totalBytes;
    }
    resume.onValidator = [this, key, weak = std::weak_ptr<Transfer>(transfer)](const QString &validator) {
        const auto alive = weak.lock();
        if (DownloadItem *item = alive && owns(*alive) ? findItem(key) : nullptr)
            item->validator = validator;
    };
    // The item is in the index before the first byte reaches the file: a process killed mid-transfer
    // leaves the validator and total that a later resume needs to append only bytes of the same file.
    resume.onHead = [this, key, weak = std::weak_ptr<Transfer>(transfer)](const QString &validator, qint64 total,
                                                                          qint64 kept) -> Task<void> {
        const auto alive = weak.lock();
        DownloadItem *item = alive && owns(*alive) ? findItem(key) : nullptr;
        if (!item)
            co_return;
        item->validator = validator;
        item->totalBytes = total;
        item->downloadedBytes = kept;
        if (total > 0)
            item->progress = std::clamp(static_cast<double>(kept) / static_cast<double>(total), 0.0, 1.0);
        tell(key, DownloadChange::Progress);
        co_await saveIndex();
    };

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

        // The transfer completes only with the whole file; this size check refuses error pages.
        const QFileInfo file(target);
        DownloadItem *item = findItem(key);
        if (file.exists() && file.size() > minimumLectureBytes) {
            if (item) {
                item->status = DownloadStatus::Completed;
                item->progress = 1.0;
                item->downloadedAt = QDateTime::currentDateTime();
                item->speedText.clear();
            }
            qCDebug(lcDownloads).noquote() << "[DownloadManager] Download complete for " + key;
        } else {
            if (file.exists())
                QFile::remove(target);
            if (item) {
                item->status = DownloadStatus::Failed;
                item->speedText.clear();
                item->validator.clear();
                item->failureReason = QStringLiteral("the server sent no lecture file");
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }

    if (!owns(*transfer)) {
        // Abandoned by a reset: the table and the index are another's now.
        transfer->end();
        co_return;
    }

    if (failure) {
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
        if (DownloadItem *item = findItem(key)) {
            item->status = status;
            item->speedText.clear();
            item->failureReason = status == DownloadStatus::Failed ? reason : QString();
        }
    }

    // The end: only this transfer's own handle goes; a newer transfer's stays.
    if (m_cancelHandles.value(key) == transfer->token)
        m_cancelHandles.remove(key);
    if (m_transfers.value(key) == transfer)
        m_transfers.remove(key);
    transfer->end();

    co_await saveIndex();
    tell(key, DownloadChange::Status | DownloadChange::Progress | DownloadChange::Speed);
}

void DownloadManager::onProgress(const QString &key, Transfer &transfer, qint64 received, qint64 total)
{
    DownloadItem *item = findItem(key);
    if (!item)
        return;
    transfer.lastBytes.restart();
    // The file started again from zero: so does the speed sample.
    if (received < transfer.markBytes) {
        transfer.markBytes = received;
        transfer.mark.restart();
    }
    item->downloadedBytes = received;
    item->totalBytes = total;
    if (total > 0)
        item->progress = std::clamp(static_cast<double>(received) / static_cast<double>(total), 0.0, 1.0);
    // A paused item keeps an empty speed text.
    if (transfer.token->isCancelled())
        return;

    const std::optional<QString> speed = formatSpeed(received - transfer.markBytes, transfer.mark.elapsed());
    if (!speed)
        return;
    item->speedText = *speed;
    transfer.markBytes = received;
    transfer.mark.restart();
    tell(key, DownloadChange::Progress | DownloadChange::Speed);
}

std::optional<QString> DownloadManager::formatSpeed(qint64 bytes, qint64 elapsedMs)
{
    if (elapsedMs < 500)
        return std::nullopt;
    const double kbPerSecond = static_cast<double>(bytes) / 1024.0 / (static_cast<double>(elapsedMs) / 1000.0);
    if (kbPerSecond > 1024.0)
        return QString::number(kbPerSecond / 1024.0, 'f', 1) + QStringLiteral(" MB/s");
    return QString::number(qRound64(kbPerSecond)) + QStringLiteral(" KB/s");
}

void DownloadManager::pauseDownload(const QString &subject, const QString &videoId)
{
    pauseKey(lectureKey(subject, videoId));
}

void DownloadManager::pauseKey(const QString &key)
{
    const auto handle = m_cancelHandles.find(key);
    if (handle == m_cancelHandles.end())
        return;
    const std::shared_ptr<CancelToken> token = handle.value();
    m_cancelHandles.erase(handle);
    token->cancel();
    if (DownloadItem *item = findItem(key)) {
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
    // The cancelled transfers would write the index in a later turn of the event loop, which a
    // quitting program may never run: the paused states are written here, and waited for.
    if (!m_isInitialized || running.isEmpty() || !QCoreApplication::instance())
        return;
    QEventLoop loop;
    auto written = std::make_shared<bool>(false);
    Task<void> writing = [](DownloadManager *self, std::shared_ptr<bool> done, QPointer<QEventLoop> waiting) -> Task<void> {
        co_await self->saveIndex();
        *done = true;
        if (waiting)
            waiting->quit();
    }(this, written, &loop);
    if (!*written) {
        QTimer::singleShot(disposeWriteMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!*written)
        qCWarning(lcDownloads).noquote() << "[DownloadManager] The download index was not written before the end";
}

bool DownloadManager::forgetMissingFile(const QString &subject, const QString &videoId)
{
    const QString key = lectureKey(subject, videoId);
    const DownloadItem *item = findItem(key);
    if (!item || item->status != DownloadStatus::Completed || QFileInfo::exists(item->localEncPath))
        return false;
    qCDebug(lcDownloads).noquote() << "[DownloadManager] The file of " + key + " is gone: its download is forgotten";
    removeItem(key);
    tell(key, DownloadChange::Removed);
    retryIndexWrite();
    return true;
}

Task<void> DownloadManager::deleteDownload(QString subject, QString videoId)
{
    pauseDownload(subject, videoId);
    const QString key = lectureKey(subject, videoId);
    ++m_deletions[key];
    const DownloadItem *item = findItem(key);
    if (!item)
        co_return;

    const QString path = item->localEncPath;
    // A path outside the folder is refused before it is even looked at.
    if (!path.isEmpty() && !isInsideStorage(path)) {
        qCWarning(lcDownloads).noquote() << "[DownloadManager] Refusing to delete" << path << "outside secure_videos";
    } else if (!path.isEmpty() && (QFileInfo::exists(path) || QFileInfo(path).isSymLink())) {
        QFile file(path);
        if (!file.remove())
            qCDebug(lcDownloads).noquote() << "[DownloadManager] Error deleting file: " + file.errorString();
    }

    removeItem(key);
    co_await saveIndex();
    tell(key, DownloadChange::Removed);
}

Task<void> DownloadManager::cancelDownload(QString subject, QString videoId)
{
    co_await deleteDownload(std::move(subject), std::move(videoId));
}

Task<void> DownloadManager::restartDownload(VideoItem video)
{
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
    QList<DownloadItem> list;
    list.reserve(m_order.size());
    for (const QString &key : m_order)
        list.append(m_items.value(key));
    return list;
}

QList<DownloadItem> DownloadManager::completedDownloads() const
{
    QList<DownloadItem> list;
    for (const QString &key : m_order) {
        const DownloadItem &item = m_items[key];
        if (item.status == DownloadStatus::Completed)
            list.append(item);
    }
    return list;
}

const DownloadItem &DownloadManager::itemAt(int row) const
{
    return *m_items.constFind(m_order.at(row));
}

void DownloadManager::updateTotals(const QString &key)
{
    const DownloadItem *item = findItem(key);
    const int countBefore = completedCount();
    const qint64 totalBefore = m_totalDownloadedSizeBytes;
    m_totalDownloadedSizeBytes -= m_completedSizes.take(key);
    if (item && item->status == DownloadStatus::Completed) {
        const qint64 size = item->totalBytes >= 1 ? item->totalBytes : item->downloadedBytes;
        m_completedSizes.insert(key, size);
        m_totalDownloadedSizeBytes += size;
    }
    if (completedCount() != countBefore)
        emit completedCountChanged();
    if (m_totalDownloadedSizeBytes != totalBefore)
        emit totalDownloadedSizeBytesChanged();
}

bool DownloadManager::announceAppended()
{
    if (m_announcedCount >= itemCount())
        return false;
    m_announcedCount = itemCount();
    emit itemsAppended();
    return true;
}

void DownloadManager::tell(const QString &key, DownloadChanges changes)
{
    if (announceAppended())
        changes |= DownloadChange::Added;
    if (changes & (DownloadChange::Status | DownloadChange::Progress | DownloadChange::Added | DownloadChange::Removed))
        updateTotals(key);
    emit itemChanged(key, changes);
    emit changed();
}

void DownloadManager::tellAll()
{
    announceAppended();
    const int countBefore = completedCount();
    const qint64 totalBefore = m_totalDownloadedSizeBytes;
    m_completedSizes.clear();
    m_totalDownloadedSizeBytes = 0;
    for (const QString &key : std::as_const(m_order)) {
        const DownloadItem &item = m_items[key];
        if (item.status == DownloadStatus::Completed) {
            const qint64 size = item.totalBytes >= 1 ? item.totalBytes : item.downloadedBytes;
            m_completedSizes.insert(key, size);
            m_totalDownloadedSizeBytes += size;
        }
    }
    emit allItemsChanged();
    if (completedCount() != countBefore)
        emit completedCountChanged();
    if (m_totalDownloadedSizeBytes != totalBefore)
        emit totalDownloadedSizeBytesChanged();
    emit isInitializedChanged();
    emit storageDirectoryChanged();
    emit changed();
}

void DownloadManager::resetForTesting()
{
    ++m_generation;
    for (const auto &token : std::as_const(m_cancelHandles))
        token->cancel();
    emit itemsAboutToBeCleared();
    m_items.clear();
    m_order.clear();
    m_rows.clear();
    m_announcedCount = 0;
    emit itemsCleared();
    m_cancelHandles.clear();
    m_transfers.clear();
    m_deletions.clear();
    m_isInitialized = false;
    m_storageDirectory.clear();
    if (!m_indexWriteError.isEmpty()) {
        m_indexWriteError.clear();
        emit indexWriteErrorChanged();
    }
    tellAll();
}

bool DownloadManager::owns(const Transfer &transfer) const { return transfer.generation == m_generation; }

QString DownloadManager::filePathFor(const QString &key) const
{
    return m_storageDirectory + QLatin1Char('/') + key + QStringLiteral(".enc");
}

bool DownloadManager::isSafeKey(const QString &key) const
{
    if (key.contains(QLatin1Char('/')) || key.contains(QChar(u'\0')))
        return false;
    // A link in the folder would carry the writes to wherever it points.
    return isInsideStorage(filePathFor(key)) && !QFileInfo(filePathFor(key)).isSymLink();
}

bool DownloadManager::isInsideStorage(const QString &path) const
{
    if (m_storageDirectory.isEmpty() || path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    // Lecture files sit directly in the folder; ".." and "." segments are resolved first.
    const QString clean = QDir::cleanPath(path);
    const QFileInfo info(clean);
    return info.path() == m_storageDirectory && !info.fileName().isEmpty() && info.fileName() != QLatin1String("..")
           && info.fileName() != QLatin1String(".");
}

DownloadItem *DownloadManager::findItem(const QString &key)
{
    const auto it = m_items.find(key);
    return it == m_items.end() ? nullptr : &it.value();
}

const DownloadItem *DownloadManager::findItem(const QString &key) const
{
    const auto it = m_items.constFind(key);
    return it == m_items.constEnd() ? nullptr : &it.value();
}

void DownloadManager::putItem(const QString &key, const DownloadItem &item)
{
    // A new key is appended; the listeners hear of its row when they are told of the change.
    if (!m_items.contains(key)) {
        m_rows.insert(key, int(m_order.size()));
        m_order.append(key);
    }
    m_items.insert(key, item);
}

void DownloadManager::removeItem(const QString &key)
{
    const int row = rowOf(key);
    if (row < 0)
        return;
    const bool announced = row < m_announcedCount;
    if (announced)
        emit itemAboutToBeRemoved(row);
    m_items.remove(key);
    m_rows.remove(key);
    m_order.removeAt(row);
    for (int i = row; i < m_order.size(); ++i)
        m_rows[m_order.at(i)] = i;
    if (announced) {
        --m_announcedCount;
        emit itemRemoved(row);
    }
}

Task<void> DownloadManager::writeIndex()
{
    Json list = Json::array();
    for (const QString &key : std::as_const(m_order))
        list.push_back(m_items[key].toJson());
    co_await SecureStorageService::write(indexEntry, QString::fromStdString(list.dump()));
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
    Task<void> running = saveIndex();
}

} // namespace velcarion
