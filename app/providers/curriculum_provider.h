#pragma once
// The course content: the curriculum (from the backend, with a cached copy in the encrypted entry
// "cached_curriculum" serving when the backend cannot be reached), the shared search text of the
// Downloads and Live Stream tabs, and the watch progress of every lecture (encrypted entry
// "user_watch_progress", uploaded to the backend on every update).

#include "engine/task.h"
#include "models/module_item.h"
#include "models/video_item.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velcarion {

class CurriculumProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read it from VelcarionApp")
    Q_PROPERTY(QVariantList modules READ modulesForQml NOTIFY changed)
    Q_PROPERTY(QVariantList filteredModules READ filteredModulesForQml NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY changed) // "" when none
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY changed)

public:
    static inline const QString loadErrorText =
        QStringLiteral("Could not load course curriculum. Please check internet connection.");

    // Created empty; the store is read only by loadCurriculum.
    explicit CurriculumProvider(QObject *parent = nullptr);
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

    // Loads from the backend, else from the cached copy, else sets errorMessage. Never raises.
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

    QVariantList modulesForQml() const;
    QVariantList filteredModulesForQml() const;

signals:
    void changed();

private:
    Task<void> restoreProgress();
    void setProgress(const QString &key, double position);
    Task<void> writeCurriculumCache(QList<ModuleItem> modules, quint64 generation);

    QList<ModuleItem> m_modules;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    QString m_searchQuery;
    QHash<QString, double> m_watchProgress;
    QStringList m_watchProgressOrder;
    quint64 m_answerGeneration = 0; // counts backend answers taken into modules
};

} // namespace velcarion
