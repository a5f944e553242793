#include "plugins/preferences/preferences_plugin.h"

#include "engine/channel_names.h"
#include "engine/plugin_registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QVariantMap>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <unistd.h>

namespace velcarion {

namespace {

// The settings of one file. A failed sync leaves a QSettings's status at an error for good, so a
// failed write drops the handle and the next call opens a fresh one; the changes that did not
// reach the disk stay pending in Qt's shared copy of the file and go out with the next write.
class SettingsFile {
public:
    explicit SettingsFile(QString path) : m_path(std::move(path)) {}

    QSettings &settings()
    {
        if (!m_settings)
            m_settings.emplace(m_path, QSettings::IniFormat);
        return *m_settings;
    }

    // Syncs and tells whether the disk now holds what the settings hold.
    bool write()
    {
        QSettings &current = settings();
        current.sync();
        if (current.status() != QSettings::NoError || !diskMatches(current)) {
            m_settings.reset();
            return false;
        }
        return true;
    }

    QString path() const { return m_path; }

private:
    // Qt can commit a file whose last buffered bytes never reached the disk (a full disk, a file-size
    // limit) and still report no error. The file is read back under a second name, so that it is
    // parsed from the disk rather than from Qt's copy in memory, and compared.
    bool diskMatches(const QSettings &current)
    {
        if (!QFileInfo::exists(m_path))
            return current.allKeys().isEmpty();
        const QString probe = m_path + QStringLiteral(".check%1").arg(++m_probes);
        QFile::remove(probe);
        if (::link(QFile::encodeName(m_path).constData(), QFile::encodeName(probe).constData()) != 0
            && !QFile::copy(m_path, probe))
            return false;
        bool same = false;
        {
            const QSettings disk(probe, QSettings::IniFormat);
            const QStringList keys = current.allKeys();
            same = disk.status() == QSettings::NoError && disk.allKeys().size() == keys.size();
            for (qsizetype i = 0; same && i < keys.size(); ++i)
                same = disk.value(keys[i]) == current.value(keys[i]);
        }
        QFile::remove(probe);
        return same;
    }

    QString m_path;
    std::optional<QSettings> m_settings;
    quint64 m_probes = 0;
};

// One thread owns the settings and runs the calls in their order: rewriting a file that holds large
// entries then does not stall the caller's thread. Each answer goes back to the application thread,
// a write's once it is on disk.
class SettingsWorker {
public:
    explicit SettingsWorker(const QString &filePath) : m_thread([this, filePath] { run(filePath); }) {}
    ~SettingsWorker()
    {
        // Calls already queued still run before the thread stops. No event loop is involved, so
        // this also holds at process exit, after the application object is gone.
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    void post(std::function<void(SettingsFile &)> job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

private:
    void run(const QString &filePath)
    {
        SettingsFile file(filePath);
        for (;;) {
            std::function<void(SettingsFile &)> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job(file);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void(SettingsFile &)>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread; // last: starts once the members above exist
};

// Hands an answer made on the worker to the application thread, where the caller waits.
void answerLater(const MethodResult &result, std::function<void(const MethodResult &)> answer)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [result, answer = std::move(answer)] { answer(result); });
}

void answerWrite(SettingsFile &file, const MethodResult &result)
{
    if (!file.write()) {
        const QString message = QStringLiteral("The preferences file could not be written: %1").arg(file.path());
        answerLater(result, [message](const MethodResult &r) { r.error(QStringLiteral("write-failed"), message); });
        return;
    }
    answerLater(result, [](const MethodResult &r) { r.success(true); });
}

} // namespace

QString PreferencesPlugin::defaultFilePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(folder).filePath(QStringLiteral(VELCARION_APP_IDENTIFIER ".ini"));
}

void PreferencesPlugin::registerWithRegistrar(PluginRegistrar *registrar)
{
    registerWithRegistrar(registrar, defaultFilePath());
}

void PreferencesPlugin::registerWithRegistrar(PluginRegistrar *, const QString &filePath) { install(filePath); }

void PreferencesPlugin::install(const QString &filePath)
{
    // The previous worker (a reinstall) finishes its queued calls when its handler is replaced.
    auto worker = std::make_shared<SettingsWorker>(filePath);
    BinaryMessenger::instance().setHandler(
        QString::fromLatin1(channels::preferences),
        [worker](const QString &method, const QVariant &arguments, const MethodResult &result) {
            const QVariantMap args = arguments.toMap();
            const QString key = args.value(QStringLiteral("key")).toString();
            if (method == QLatin1String("getAll")) {
                const QString prefix = args.value(QStringLiteral("prefix")).toString();
                worker->post([prefix, result](SettingsFile &file) {
                    QSettings &settings = file.settings();
                    QVariantMap entries;
                    for (const QString &k : settings.allKeys()) {
                        if (!k.startsWith(prefix))
                            continue;
                        const QVariant value = settings.value(k);
                        if (value.typeId() == QMetaType::QString)
                            entries.insert(k, value);
                    }
                    answerLater(result, [entries](const MethodResult &r) { r.success(entries); });
                });
            } else if (method == QLatin1String("getString")) {
                worker->post([key, result](SettingsFile &file) {
                    QVariant value = file.settings().value(key);
                    if (value.typeId() != QMetaType::QString)
                        value = QVariant();
                    answerLater(result, [value](const MethodResult &r) { r.success(value); });
                });
            } else if (method == QLatin1String("setString") || method == QLatin1String("remove")) {
                // An empty key would name the whole file (QSettings::remove("") clears everything).
                if (key.isEmpty()) {
                    result.error(QStringLiteral("bad-arguments"), QStringLiteral("An entry needs a key"));
                    return;
                }
                if (method == QLatin1String("remove")) {
                    worker->post([key, result](SettingsFile &file) {
                        file.settings().remove(key);
                        answerWrite(file, result);
                    });
                    return;
                }
                const QString value = args.value(QStringLiteral("value")).toString();
                worker->post([key, value, result](SettingsFile &file) {
                    file.settings().setValue(key, value);
                    answerWrite(file, result);
                });
            } else {
                result.notImplemented();
            }
        });
}

} // namespace velcarion
