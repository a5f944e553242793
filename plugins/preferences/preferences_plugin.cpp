#include "plugins/preferences/preferences_plugin.h"

#include "engine/channel_names.h"
#include "engine/plugin_registry.h"
#include "plugins/preferences/ini_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QVariantMap>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/stat.h>

namespace velcarion {

namespace {

// The entries of one file, kept in memory. Every write puts the whole file on disk or leaves it as
// it was, and answers with what happened to that write alone. Changes that did not reach the disk
// stay in memory and go out with the next write. While everything is on disk, the file is read again
// when someone else replaced it.
class PreferencesFile {
public:
    explicit PreferencesFile(QString path) : m_path(std::move(path)) {}

    // The current entries; nothing, with error set, when the file cannot be read.
    IniFile *entries(QString *error)
    {
        if (m_unsaved)
            return &m_entries;
        const Stamp now = stampOf(m_path);
        if (!m_loaded || now != m_stamp) {
            std::optional<IniFile> read = IniFile::load(m_path, error);
            if (!read)
                return nullptr;
            m_entries = std::move(*read);
            m_stamp = now;
            m_loaded = true;
        }
        return &m_entries;
    }

    bool write(QString *error)
    {
        m_unsaved = !m_entries.save(m_path, error);
        if (!m_unsaved)
            m_stamp = stampOf(m_path);
        return !m_unsaved;
    }

    QString path() const { return m_path; }

private:
    // Which file is there: a rename puts a new one in place.
    struct Stamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        timespec modified{};
        bool operator!=(const Stamp &o) const
        {
            return device != o.device || inode != o.inode || size != o.size || modified.tv_sec != o.modified.tv_sec
                || modified.tv_nsec != o.modified.tv_nsec;
        }
    };
    static Stamp stampOf(const QString &path)
    {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return {};
        return {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    }

    QString m_path;
    IniFile m_entries;
    Stamp m_stamp;
    bool m_loaded = false;
    bool m_unsaved = false;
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
    void post(std::function<void(PreferencesFile &)> job)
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
        PreferencesFile file(filePath);
        for (;;) {
            std::function<void(PreferencesFile &)> job;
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
    std::deque<std::function<void(PreferencesFile &)>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread; // last: starts once the members above exist
};

// Hands an answer made on the worker to the application thread, where the caller waits.
void answerLater(const MethodResult &result, std::function<void(const MethodResult &)> answer)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [result, answer = std::move(answer)] { answer(result); });
}

void answerFailure(const MethodResult &result, const char *code, const QString &message)
{
    answerLater(result, [code, message](const MethodResult &r) { r.error(QString::fromLatin1(code), message); });
}

// Runs change on the entries, then writes the file and answers.
void changeAndWrite(PreferencesFile &file, const MethodResult &result, const std::function<void(IniFile &)> &change)
{
    QString error;
    IniFile *entries = file.entries(&error);
    if (!entries) {
        answerFailure(result, "read-failed",
                      QStringLiteral("The preferences file could not be read: %1 (%2)").arg(file.path(), error));
        return;
    }
    change(*entries);
    if (!file.write(&error)) {
        answerFailure(result, "write-failed",
                      QStringLiteral("The preferences file could not be written: %1 (%2)").arg(file.path(), error));
        return;
    }
    answerLater(result, [](const MethodResult &r) { r.success(true); });
}

// Runs read on the entries and answers with its value.
void answerRead(PreferencesFile &file, const MethodResult &result, const std::function<QVariant(const IniFile &)> &read)
{
    QString error;
    const IniFile *entries = file.entries(&error);
    if (!entries) {
        answerFailure(result, "read-failed",
                      QStringLiteral("The preferences file could not be read: %1 (%2)").arg(file.path(), error));
        return;
    }
    const QVariant value = read(*entries);
    answerLater(result, [value](const MethodResult &r) { r.success(value); });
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
                worker->post([prefix, result](PreferencesFile &file) {
                    answerRead(file, result, [&prefix](const IniFile &entries) {
                        QVariantMap found;
                        for (const QString &k : entries.keys()) {
                            if (!k.startsWith(prefix))
                                continue;
                            if (const std::optional<QString> text = entries.text(k))
                                found.insert(k, *text);
                        }
                        return QVariant(found);
                    });
                });
            } else if (method == QLatin1String("getString")) {
                worker->post([key, result](PreferencesFile &file) {
                    answerRead(file, result, [&key](const IniFile &entries) {
                        const std::optional<QString> text = entries.text(key);
                        return text ? QVariant(*text) : QVariant();
                    });
                });
            } else if (method == QLatin1String("setString") || method == QLatin1String("remove")) {
                // A key of nothing but '/' is the empty key: no entry has it.
                if (IniFile::normalizedKey(key).isEmpty()) {
                    result.error(QStringLiteral("bad-arguments"), QStringLiteral("An entry needs a key"));
                    return;
                }
                if (method == QLatin1String("remove")) {
                    worker->post([key, result](PreferencesFile &file) {
                        changeAndWrite(file, result, [&key](IniFile &entries) { entries.remove(key); });
                    });
                    return;
                }
                const QString value = args.value(QStringLiteral("value")).toString();
                worker->post([key, value, result](PreferencesFile &file) {
                    changeAndWrite(file, result, [&key, &value](IniFile &entries) { entries.setText(key, value); });
                });
            } else {
                result.notImplemented();
            }
        });
}

} // namespace velcarion
