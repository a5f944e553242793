#include "providers/curriculum_provider.h"

#include "core/json.h"
#include "core/logging.h"
#include "models/curriculum_response.h"
#include "models/record_json.h"
#include "services/api_service.h"
#include "services/device_service.h"
#include "services/secure_storage_service.h"

#include <QDebug>
#include <QPointer>
#include <QStringMatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace velcarion {

namespace {

const QString curriculumEntry = QStringLiteral("cached_curriculum");
const QString progressEntry = QStringLiteral("user_watch_progress");

// The cache text of a curriculum; run on the thread pool, so a large course does not stall the UI.
QString curriculumCacheText(const QList<ModuleItem> &modules)
{
    Json list = Json::array();
    for (const ModuleItem &module : modules)
        list.push_back(module.toJson());
    return QString::fromStdString(list.dump());
}

// Reads the cached copy; raises on text that is not a JSON list of readable module objects.
QList<ModuleItem> modulesFromCacheText(const QString &text)
{
    const Json list = Json::parse(text.toStdString());
    if (!list.is_array())
        throw RecordTypeError("type error: the cached curriculum must be a list");
    QList<ModuleItem> modules;
    modules.reserve(qsizetype(list.size()));
    for (const Json &element : list)
        modules.append(ModuleItem::fromJson(element));
    return modules;
}

// Whether the lower-cased title contains query (already lower-cased). ASCII titles, the usual
// case, are lower-cased into a reused buffer, which gives the same text as toLower() without an
// allocation per title; any other title goes through toLower().
bool titleMatches(const QString &title, const QString &query, const QStringMatcher &matcher, QString &buffer)
{
    const qsizetype length = title.size();
    if (buffer.capacity() < length)
        buffer.reserve(length * 2);
    buffer.resize(length);
    const char16_t *from = reinterpret_cast<const char16_t *>(title.constData());
    char16_t *to = reinterpret_cast<char16_t *>(buffer.data());
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = from[i];
        if (c >= 0x80)
            return title.toLower().contains(query);
        to[i] = (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
    }
    return matcher.indexIn(QStringView(buffer)) >= 0;
}

Json progressEntryJson(const QString &subject, const QString &videoId, double position, double duration)
{
    Json entry = Json::object();
    entry["subject"] = toStd(subject);
    entry["videoId"] = toStd(videoId);
    entry["currentTime"] = position;
    entry["duration"] = duration;
    return entry;
}

} // namespace

CurriculumProvider::CurriculumProvider(QObject *parent) : QObject(parent) {}

CurriculumProvider::~CurriculumProvider() = default;

QList<ModuleItem> CurriculumProvider::filteredModules() const
{
    if (m_searchQuery.trimmed().isEmpty())
        return m_modules; // shares the list: no copy
    const QString query = m_searchQuery.toLower();
    const QStringMatcher matcher(query);
    QString lowered; // reused for every title
    QList<ModuleItem> result;
    for (const ModuleItem &module : m_modules) {
        QList<VideoItem> matching;
        for (const VideoItem &video : module.videos) {
            if (titleMatches(video.title, query, matcher, lowered))
                matching.append(video);
        }
        if (!matching.isEmpty()) {
            const int count = int(matching.size());
            result.append(ModuleItem(module.key, module.title, count, std::move(matching)));
        }
    }
    return result;
}

Task<void> CurriculumProvider::loadCurriculum()
{
    QPointer<CurriculumProvider> self(this);
    m_isLoading = true;
    m_errorMessage.reset();
    emit changed();

    try {
        ApiResponse<CurriculumResponse> answer = co_await ApiService::instance().getCurriculum();
        if (!self)
            co_return;
        if (answer.success && answer.data) {
            const QList<ModuleItem> loaded = std::move(answer.data->modules);
            const quint64 generation = ++m_answerGeneration;
            m_modules = loaded;
            co_await writeCurriculumCache(loaded, generation);
            if (!self)
                co_return;
            co_await restoreProgress();
            if (!self)
                co_return;
            // Overlapping loads: a load that fell back to the cache and ended meanwhile does not
            // outlast this answer; a newer answer (which also owns the cache) does.
            if (generation == m_answerGeneration)
                m_modules = loaded;
            m_isLoading = false;
            emit changed();
            co_return;
        }
    } catch (...) {
        qCDebug(lcCurriculum).noquote() << "[CurriculumProvider] Online fetch failed:" << errorText(std::current_exception());
    }
    if (!self)
        co_return;

    try {
        const std::optional<QString> cached = co_await SecureStorageService::read(curriculumEntry);
        if (!self)
            co_return;
        if (cached && !cached->isEmpty()) {
            const QString text = *cached;
            const QList<ModuleItem> modules = co_await awaitFuture(QtConcurrent::run(modulesFromCacheText, text));
            if (!self)
                co_return;
            m_modules = modules;
            co_await restoreProgress();
            if (!self)
                co_return;
            m_modules = modules;
            m_isLoading = false;
            emit changed();
            co_return;
        }
    } catch (...) {
        qCDebug(lcCurriculum).noquote() << "[CurriculumProvider] Error parsing cached curriculum:"
                           << errorText(std::current_exception());
    }
    if (!self)
        co_return;

    m_isLoading = false;
    m_errorMessage = loadErrorText;
    emit changed();
}

Task<void> CurriculumProvider::writeCurriculumCache(QList<ModuleItem> modules, quint64 generation)
{
    QPointer<CurriculumProvider> self(this);
    const QString text = co_await awaitFuture(QtConcurrent::run(curriculumCacheText, modules));
    // A newer answer arrived while this one was being written out: that one's cache is the one to keep.
    if (!self || generation != m_answerGeneration)
        co_return;
    co_await SecureStorageService::write(curriculumEntry, text);
}

Task<void> CurriculumProvider::restoreProgress()
{
    QPointer<CurriculumProvider> self(this);
    try {
        const std::optional<QString> stored = co_await SecureStorageService::read(progressEntry);
        if (!self || !stored || stored->isEmpty())
            co_return;
        const Json map = Json::parse(stored->toStdString());
        if (!map.is_object())
            co_return;
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (!it.value().is_number())
                co_return; // members before this one stay restored
            setProgress(QString::fromStdString(it.key()), it.value().get<double>());
        }
    } catch (...) {
        // An unreadable progress entry is ignored.
    }
}

void CurriculumProvider::setProgress(const QString &key, double position)
{
    auto it = m_watchProgress.find(key);
    if (it == m_watchProgress.end()) {
        m_watchProgress.insert(key, position);
        m_watchProgressOrder.append(key);
    } else {
        *it = position;
    }
}

Task<void> CurriculumProvider::updateWatchProgress(QString subject, QString videoId, double position, double duration)
{
    QPointer<CurriculumProvider> self(this);
    setProgress(lectureKey(subject, videoId), position);

    Json map = Json::object();
    for (const QString &key : std::as_const(m_watchProgressOrder))
        map[toStd(key)] = m_watchProgress.value(key);
    co_await SecureStorageService::write(progressEntry, QString::fromStdString(map.dump()));
    if (!self)
        co_return;
    emit changed();

    try {
        const Json deviceInfo = co_await DeviceService::getDeviceInfo();
        QString fingerprint;
        if (auto it = deviceInfo.find("deviceFingerprint"); it != deviceInfo.end() && it->is_string())
            fingerprint = QString::fromStdString(it->get<std::string>());
        Json entries = Json::array();
        entries.push_back(progressEntryJson(subject, videoId, position, duration));
        co_await ApiService::instance().syncWatchStatus(fingerprint, std::move(entries));
    } catch (...) {
        // The upload reports nothing: the local entry is already written.
    }
}

double CurriculumProvider::getProgress(const QString &subject, const QString &videoId) const
{
    return m_watchProgress.value(lectureKey(subject, videoId), 0.0);
}

void CurriculumProvider::setSearchQuery(const QString &query)
{
    m_searchQuery = query;
    emit changed();
}

QVariantList CurriculumProvider::modulesForQml() const
{
    QVariantList list;
    list.reserve(m_modules.size());
    for (const ModuleItem &module : m_modules)
        list.append(QVariant::fromValue(module));
    return list;
}

QVariantList CurriculumProvider::filteredModulesForQml() const
{
    const QList<ModuleItem> modules = filteredModules();
    QVariantList list;
    list.reserve(modules.size());
    for (const ModuleItem &module : modules)
        list.append(QVariant::fromValue(module));
    return list;
}

} // namespace velcarion
