/*
 * Loads the course curriculum and keeps it in three places at once: the held list and the two list
 * models behind the screens. Loads go through one shared in-flight run. The backend answer is
 * tried first and written out as an encrypted cache on the thread pool, with the cached copy as
 * the fallback. A counter of backend answers lets the newest answer own both the modules and the
 * cache. Watch progress is a hash plus a first-added key order, rewritten whole to storage on each
 * update and then uploaded.
 */
#include "providers/curriculum_provider.h"

#include "core/json.h"
#include "core/logging.h"
#include "engine/process_exit.h"
#include "listmodels/lecture_list_model.h"
#include "listmodels/lecture_search_model.h"
#include "listmodels/module_list_model.h"
#include "listmodels/module_search_model.h"
#include "listmodels/title_filter.h"
#include "models/curriculum_response.h"
#include "models/record_json.h"
#include "providers/notify_if_changed.h"
#include "services/api_service.h"
#include "services/device_service.h"
#include "services/secure_storage_service.h"

#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>

namespace velcarion {

namespace {

// Each cache is one encrypted entry, read and written as a whole JSON text under a fixed name.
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
    // Json::parse raises on malformed text, and ModuleItem::fromJson can raise on a bad element;
    // either lands in the catch around the cache branch of runLoad, which then sets the load
    // error.
    const Json list = Json::parse(text.toStdString());
    if (!list.is_array())
        throw RecordTypeError("type error: the cached curriculum must be a list");
    QList<ModuleItem> modules;
    modules.reserve(qsizetype(list.size()));
    for (const Json &element : list)
        modules.append(ModuleItem::fromJson(element));
    return modules;
}

// One element of the list that updateWatchProgress uploads through syncWatchStatus: the position
// goes out as currentTime.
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

CurriculumProvider::CurriculumProvider(QObject *parent) : CurriculumProvider(nullptr, parent) {}

// The search model wraps the lecture model and the filtered module model wraps the search model,
// so these must be built in this order, which is also the members' declaration order. All four are
// children of this provider.
CurriculumProvider::CurriculumProvider(DownloadManager *downloads, QObject *parent)
    : QObject(parent),
      m_lectureModel(new LectureListModel(downloads, this)),
      m_moduleModel(new ModuleListModel(this)),
      m_searchModel(new LectureSearchModel(m_lectureModel, this)),
      m_filteredModuleModel(new ModuleSearchModel(m_searchModel, this))
{
}

CurriculumProvider::~CurriculumProvider() = default;

QList<ModuleItem> CurriculumProvider::filteredModules() const
{
    TitleFilter filter(m_searchQuery);
    if (filter.isBlank())
        return m_modules; // shares the list: no copy
    QList<ModuleItem> result;
    for (const ModuleItem &module : m_modules) {
        QList<VideoItem> matching;
        for (const VideoItem &video : module.videos) {
            if (filter.matches(video.title))
                matching.append(video);
        }
        // A module of three lectures with one matching title becomes a module with the same key
        // and title, count 1 and only that lecture.
        if (!matching.isEmpty()) {
            const int count = int(matching.size());
            result.append(ModuleItem(module.key, module.title, count, std::move(matching)));
        }
    }
    return result;
}

Task<void> CurriculumProvider::loadCurriculum()
{
    // Screens opening together each ask for the curriculum: one load in flight serves them all.
    return m_load.run([this] { return runLoad(); });
}

Task<void> CurriculumProvider::runLoad()
{
    // Set before the first await, so screens see the load start and the previous error cleared at
    // once.
    m_isLoading = true;
    m_errorMessage.reset();
    tell();

    try {
        ApiResponse<CurriculumResponse> answer = co_await whileAlive(this, ApiService::instance().getCurriculum());
        // A successful answer without data falls through to the cached copy, just as a failure
        // does.
        if (answer.success && answer.data) {
            const QList<ModuleItem> loaded = std::move(answer.data->modules);
            // If load A takes generation 1 and a later answer then sets the counter to 2, A
            // resumes with 1 != 2. It skips its cache write and its second setModules, so the
            // newer answer stays.
            const quint64 generation = ++m_answerGeneration;
            // The fresh answer is shown before the thread-pool work and the storage write finish.
            setModules(loaded);
            // An exception from the cache write also lands in the catch below, so the load goes on
            // to the cached copy.
            co_await whileAlive(this, writeCurriculumCache(loaded, generation));
            co_await whileAlive(this, restoreProgress());
            // Overlapping loads: a load that fell back to the cache and ended meanwhile does not
            // outlast this answer; a newer answer (which also owns the cache) does.
            if (generation == m_answerGeneration)
                setModules(loaded);
            m_isLoading = false;
            tell();
            co_return;
        }
    } catch (...) {
        qCDebug(lcCurriculum).noquote() << "[CurriculumProvider] Online fetch failed:" << errorText(std::current_exception());
    }

    try {
        // A missing or empty entry skips straight to the error text.
        const std::optional<QString> cached = co_await whileAlive(this, SecureStorageService::read(curriculumEntry));
        if (cached && !cached->isEmpty()) {
            const QString text = *cached;
            const QList<ModuleItem> modules =
                co_await whileAlive(this, awaitFuture(QtConcurrent::run(modulesFromCacheText, text)));
            setModules(modules);
            co_await whileAlive(this, restoreProgress());
            setModules(modules);
            m_isLoading = false;
            tell();
            co_return;
        }
    } catch (...) {
        qCDebug(lcCurriculum).noquote() << "[CurriculumProvider] Error parsing cached curriculum:"
                           << errorText(std::current_exception());
    }

    // Reached when neither the backend nor the cache gave modules; the modules already held are
    // kept, not cleared.
    m_isLoading = false;
    m_errorMessage = loadErrorText;
    tell();
}

// The modules are taken by value, so the coroutine frame owns its copy across the thread-pool
// await.
Task<void> CurriculumProvider::writeCurriculumCache(QList<ModuleItem> modules, quint64 generation)
{
    const QString text = co_await whileAlive(this, awaitFuture(QtConcurrent::run(curriculumCacheText, modules)));
    // A newer answer arrived while this one was being written out: that one's cache is the one to keep.
    if (generation != m_answerGeneration)
        co_return;
    co_await SecureStorageService::write(curriculumEntry, text);
}

Task<void> CurriculumProvider::restoreProgress()
{
    try {
        const std::optional<QString> stored = co_await whileAlive(this, SecureStorageService::read(progressEntry));
        // An absent, empty or non-object entry restores nothing; progress already in memory is
        // kept.
        if (!stored || stored->isEmpty())
            co_return;
        const Json map = Json::parse(stored->toStdString());
        if (!map.is_object())
            co_return;
        for (auto it = map.begin(); it != map.end(); ++it) {
            // The map is walked in its own iteration order. For members a: 12.5, b: "x", c: 3,
            // only a is restored, because the walk stops at b.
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
    // Each key enters the order list once, on first insert. After setting a, then b, then a again,
    // the order is [a, b] and a holds its newest value.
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
    // Updated before any await, so getProgress returns the new position at once.
    setProgress(lectureKey(subject, videoId), position);

    // The whole map is rebuilt in first-added order on every call, so its size grows with the
    // number of lectures watched.
    Json map = Json::object();
    for (const QString &key : std::as_const(m_watchProgressOrder))
        map[toStd(key)] = m_watchProgress.value(key);
    {
        // A position saved as the application quits is on disk before the process ends.
        const ProcessExit::Hold untilStored;
        // A failing write raises out of this task, so neither tell nor the upload runs.
        co_await whileAlive(this, SecureStorageService::write(progressEntry, QString::fromStdString(map.dump())));
    }
    // Progress has no signal of its own; this is what emits changed() for it.
    tell();

    try {
        // The fingerprint stays empty when the device info has no string member of that name.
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
    // searchQueryChanged fires only on a real change, but changed() fires on every call.
    if (query != m_searchQuery) {
        m_searchQuery = query;
        m_searchModel->setSearchText(query);
        emit searchQueryChanged();
    }
    emit changed();
}

// The three copies are always set together, so the lists never show a different curriculum from
// modules().
void CurriculumProvider::setModules(const QList<ModuleItem> &modules)
{
    m_modules = modules;
    m_lectureModel->setModules(modules);
    m_moduleModel->setModules(modules);
}

void CurriculumProvider::tell()
{
    notifyIfChanged(this, m_isLoading, m_toldLoading, &CurriculumProvider::isLoadingChanged);
    notifyIfChanged(this, m_errorMessage, m_toldError, &CurriculumProvider::errorMessageChanged);
    emit changed();
}

} // namespace velcarion
