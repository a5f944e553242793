#pragma once
// The course content: the curriculum (from the backend, with a cached copy in the encrypted entry
// "cached_curriculum" serving when the backend cannot be reached), the shared search text of the
// Downloads and Live Stream tabs, and the watch progress of every lecture (encrypted entry
// "user_watch_progress", uploaded to the backend on every update).

#include "core/in_flight.h"
#include "engine/task.h"
#include "models/module_item.h"
#include "models/video_item.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velcarion {

class DownloadManager;
class LectureListModel;
class LectureSearchModel;
class ModuleListModel;
class ModuleSearchModel;

class CurriculumProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read it from VelcarionApp")
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged FINAL) // "" when none
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorMessageChanged FINAL)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged FINAL)
    // Every lecture, flat, with its module and download as roles.
    Q_MOC_INCLUDE("listmodels/lecture_list_model.h")
    Q_PROPERTY(velcarion::LectureListModel *lectureModel READ lectureModel CONSTANT FINAL)
    // One row per module.
    Q_MOC_INCLUDE("listmodels/module_list_model.h")
    Q_PROPERTY(velcarion::ModuleListModel *moduleModel READ moduleModel CONSTANT FINAL)
    // The lectures and the module cards under searchQuery.
    Q_MOC_INCLUDE("listmodels/lecture_search_model.h")
    Q_PROPERTY(velcarion::LectureSearchModel *searchModel READ searchModel CONSTANT FINAL)
    Q_MOC_INCLUDE("listmodels/module_search_model.h")
    Q_PROPERTY(velcarion::ModuleSearchModel *filteredModuleModel READ filteredModuleModel CONSTANT FINAL)

public:
    static inline const QString loadErrorText =
        QStringLiteral("Could not load course curriculum. Please check internet connection.");

    // Created empty; the store is read only by loadCurriculum. The lecture model's download roles
    // follow downloads (without one they read as "no item").
    explicit CurriculumProvider(QObject *parent = nullptr);
    CurriculumProvider(DownloadManager *downloads, QObject *parent);
    ~CurriculumProvider() override;

    const QList<ModuleItem> &modules() const { return m_modules; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool hasError() const { return m_errorMessage.has_value(); }
    QString searchQuery() const { return m_searchQuery; }

    // The modules to list under the search text: modules() itself (no copy) while the text is blank;
    // otherwise per module only the lectures whose lower-cased title contains the lower-cased,
    // untrimmed text, modules without such lectures dropped. Computed on every read.
    QList<ModuleItem> filteredModules() const;

    // Loads from the backend, else from the cached copy, else sets errorMessage. Never raises. A call
    // while a load is in flight awaits that load.
    Task<void> loadCurriculum();
    // Stores the position under the lecture key, writes the whole map, tells listeners, then uploads
    // the progress (every upload failure is dropped).
    Task<void> updateWatchProgress(QString subject, QString videoId, double position, double duration);
    // The stored position in seconds, 0 when none.
    Q_INVOKABLE double getProgress(const QString &subject, const QString &videoId) const;
    // Stores the text and tells listeners.
    Q_INVOKABLE void setSearchQuery(const QString &query);

    // The watch-progress map, keys in the order first added.
    const QHash<QString, double> &watchProgress() const { return m_watchProgress; }
    const QStringList &watchProgressKeys() const { return m_watchProgressOrder; }

    LectureListModel *lectureModel() const { return m_lectureModel; }
    ModuleListModel *moduleModel() const { return m_moduleModel; }
    LectureSearchModel *searchModel() const { return m_searchModel; }
    ModuleSearchModel *filteredModuleModel() const { return m_filteredModuleModel; }

signals:
    // After every change, for C++ listeners that want to hear of any.
    void changed();
    void isLoadingChanged();
    void errorMessageChanged();
    void searchQueryChanged();

private:
    void setModules(const QList<ModuleItem> &modules);
    // Tells the listeners: the signal of each property that changed since the last time, then changed().
    void tell();
    Task<void> runLoad();
    Task<void> restoreProgress();
    void setProgress(const QString &key, double position);
    Task<void> writeCurriculumCache(QList<ModuleItem> modules, quint64 generation);

    QList<ModuleItem> m_modules;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    QString m_searchQuery;
    QHash<QString, double> m_watchProgress;
    QStringList m_watchProgressOrder;
    InFlight<> m_load;
    quint64 m_answerGeneration = 0; // counts backend answers taken into modules
    bool m_toldLoading = false;
    std::optional<QString> m_toldError;
    LectureListModel *m_lectureModel = nullptr;
    ModuleListModel *m_moduleModel = nullptr;
    LectureSearchModel *m_searchModel = nullptr;
    ModuleSearchModel *m_filteredModuleModel = nullptr;
};

} // namespace velcarion
