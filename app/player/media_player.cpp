#include "player/media_player.h"

#include "core/logging.h"
#include "engine/process_exit.h"
#include "player/mpv_library.h"

#include <QDebug>
#include <QMetaObject>

#include <mpv/client.h>

#include <clocale>
#include <stdexcept>
#include <vector>

namespace velcarion {

namespace {

// The client functions this player uses, resolved once from the loaded library.
struct MpvClient {
    decltype(&mpv_create) create = nullptr;
    decltype(&mpv_initialize) initialize = nullptr;
    decltype(&mpv_terminate_destroy) terminateDestroy = nullptr;
    decltype(&mpv_set_option_string) setOptionString = nullptr;
    decltype(&mpv_set_property_string) setPropertyString = nullptr;
    decltype(&mpv_set_property) setProperty = nullptr;
    decltype(&mpv_get_property) getProperty = nullptr;
    decltype(&mpv_command) command = nullptr;
    decltype(&mpv_command_ret) commandRet = nullptr;
    decltype(&mpv_free_node_contents) freeNodeContents = nullptr;
    decltype(&mpv_observe_property) observeProperty = nullptr;
    decltype(&mpv_wait_event) waitEvent = nullptr;
    decltype(&mpv_set_wakeup_callback) setWakeupCallback = nullptr;
    decltype(&mpv_error_string) errorString = nullptr;
};

template <typename F>
void resolve(F &target, const char *name)
{
    target = reinterpret_cast<F>(MpvLibrary::symbol(name));
    if (!target)
        throw std::runtime_error(std::string("libmpv lacks ") + name);
}

const MpvClient &client()
{
    static MpvClient api;
    static bool resolved = false;
    if (!resolved) {
        MpvLibrary::ensureLoaded();
        resolve(api.create, "mpv_create");
        resolve(api.initialize, "mpv_initialize");
        resolve(api.terminateDestroy, "mpv_terminate_destroy");
        resolve(api.setOptionString, "mpv_set_option_string");
        resolve(api.setPropertyString, "mpv_set_property_string");
        resolve(api.setProperty, "mpv_set_property");
        resolve(api.getProperty, "mpv_get_property");
        resolve(api.command, "mpv_command");
        resolve(api.commandRet, "mpv_command_ret");
        resolve(api.freeNodeContents, "mpv_free_node_contents");
        resolve(api.observeProperty, "mpv_observe_property");
        resolve(api.waitEvent, "mpv_wait_event");
        resolve(api.setWakeupCallback, "mpv_set_wakeup_callback");
        resolve(api.errorString, "mpv_error_string");
        resolved = true;
    }
    return api;
}

enum Observed : uint64_t { TimePos = 1, Duration, Pause, PausedForCache, CoreIdle, Volume, Speed, EofReached };

void check(int status, const char *what)
{
    if (status < 0)
        throw std::runtime_error(std::string(what) + ": " + client().errorString(status));
}

std::runtime_error disposedError() { return std::runtime_error("The media player has been disposed"); }

// What the lecture screen shows when a load fails. libmpv tells no more than "loading failed" (the
// HTTP status only reaches the log of one libmpv instance per process), so the text names the source.
QString failureText(bool stream)
{
    return stream ? QStringLiteral("This lecture could not be loaded from the server.\n"
                                   "Check your connection and try again.")
                  : QStringLiteral("This lecture could not be played from its downloaded file.\n"
                                   "Try again, or delete the download and download it again.");
}

} // namespace

MediaPlayer::MediaPlayer(QObject *parent)
    : QObject(parent), m_drainQueued(std::make_shared<std::atomic_bool>(false))
{
    try {
        const MpvClient &api = client();
        // libmpv refuses to start unless numbers are formatted the C way.
        std::setlocale(LC_NUMERIC, "C");
        m_handle = api.create();
        if (!m_handle)
            throw std::runtime_error("mpv_create failed");
        // No picture until a video controller binds an output; nothing plays before an open.
        api.setOptionString(m_handle, "vo", "null");
        api.setOptionString(m_handle, "idle", "yes");
        api.setOptionString(m_handle, "pause", "yes");
        api.setOptionString(m_handle, "terminal", "no");
        // The stream carries the bearer token; this libmpv does not verify certificates unless told.
        api.setOptionString(m_handle, "tls-verify", "yes");
        // Nothing from outside this program: no user configuration, watch-later positions or
        // scripts, no key bindings, and no external downloader handed a lecture address after a
        // failed load. Nor libmpv's own scripts (statistics, console, profiles): each runs on a
        // thread of its own, which outlives the handle's destruction by a moment.
        for (const char *option : {"config", "load-scripts", "ytdl", "input-default-bindings", "resume-playback",
                                   "load-stats-overlay", "load-osd-console", "load-auto-profiles"})
            check(api.setOptionString(m_handle, option, "no"), option);
        // At the end the file stays loaded and paused on its last picture: its position and
        // duration stay known and a seek back still works.
        api.setOptionString(m_handle, "keep-open", "yes");
        check(api.initialize(m_handle), "mpv_initialize");
        api.observeProperty(m_handle, TimePos, "time-pos", MPV_FORMAT_DOUBLE);
        api.observeProperty(m_handle, Duration, "duration", MPV_FORMAT_DOUBLE);
        api.observeProperty(m_handle, Pause, "pause", MPV_FORMAT_FLAG);
        api.observeProperty(m_handle, PausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
        api.observeProperty(m_handle, CoreIdle, "core-idle", MPV_FORMAT_FLAG);
        api.observeProperty(m_handle, Volume, "volume", MPV_FORMAT_DOUBLE);
        api.observeProperty(m_handle, Speed, "speed", MPV_FORMAT_DOUBLE);
        api.observeProperty(m_handle, EofReached, "eof-reached", MPV_FORMAT_FLAG);
        api.setWakeupCallback(m_handle, &MediaPlayer::onWakeup, this);
        // libmpv's threads and the output's render thread must be gone before the process is: a
        // player still open when the application quits is disposed then, while everything lives.
        if (ProcessExit *exit = ProcessExit::instance())
            connect(exit, &ProcessExit::quitting, this, [this] { detach(this, dispose()); });
    } catch (const std::exception &e) {
        m_startError = QString::fromUtf8(e.what());
        qCWarning(lcPlayer).noquote() << "[MediaPlayer] Could not start libmpv:" << m_startError;
        if (m_handle) {
            client().terminateDestroy(m_handle);
            m_handle = nullptr;
        }
    }
}

MediaPlayer::~MediaPlayer()
{
    if (m_handle && !m_disposed) {
        // Not disposed by its owner: the same steps start here and the handle's teardown runs on
        // without this object (the handle goes after the output; the end of the process waits for it).
        detach(this, dispose());
    }
}

void MediaPlayer::onWakeup(void *self)
{
    // Called on one of libmpv's threads: only queue the drain.
    static_cast<MediaPlayer *>(self)->scheduleDrain();
}

void MediaPlayer::scheduleDrain()
{
    if (m_drainQueued->exchange(true))
        return;
    QMetaObject::invokeMethod(this, [this] { drainEvents(); }, Qt::QueuedConnection);
}

void MediaPlayer::drainEvents()
{
    m_drainQueued->store(false);
    while (m_handle) {
        mpv_event *event = client().waitEvent(m_handle, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        switch (event->event_id) {
        case MPV_EVENT_START_FILE:
            m_startedEntry = static_cast<mpv_event_start_file *>(event->data)->playlist_entry_id;
            break;
        case MPV_EVENT_FILE_LOADED:
            if (m_awaitingLoad && m_startedEntry == m_loadEntry)
                onFileLoaded();
            break;
        case MPV_EVENT_END_FILE:
            onFileEnded(*static_cast<const mpv_event_end_file *>(event->data));
            break;
        case MPV_EVENT_PROPERTY_CHANGE:
            onPropertyChanged(event->reply_userdata, *static_cast<const mpv_event_property *>(event->data));
            break;
        default:
            break;
        }
    }
}

void MediaPlayer::onFileEnded(const mpv_event_end_file &end)
{
    if (end.playlist_entry_id != m_loadEntry || !m_fileActive)
        return; // the file an open replaced
    if (end.reason == MPV_END_FILE_REASON_REDIRECT && end.playlist_insert_num_entries > 0) {
        m_loadEntry = end.playlist_insert_id; // a playlist: what it points at is the load
        return;
    }
    m_fileActive = false;
    m_awaitingLoad = false;
    m_pendingSeek.reset();
    updatePlaying();
    updateBuffering();
    if (end.reason == MPV_END_FILE_REASON_ERROR) {
        qCWarning(lcPlayer).noquote() << "[MediaPlayer] Loading failed:" << client().errorString(end.error);
        emit loadFailed(failureText(m_loadIsStream));
    }
}

void MediaPlayer::onPropertyChanged(uint64_t id, const mpv_event_property &property)
{
    const bool known = property.format != MPV_FORMAT_NONE && property.data;
    const double number = known && property.format == MPV_FORMAT_DOUBLE ? *static_cast<double *>(property.data) : 0.0;
    const bool flag = known && property.format == MPV_FORMAT_FLAG && *static_cast<int *>(property.data) != 0;
    switch (id) {
    case TimePos:
        // Until the new file is loaded the value is the replaced file's; unknown once a file
        // has ended, when the last real position stays.
        if (known && !m_awaitingLoad && m_fileActive)
            setTimes(number, std::nullopt);
        break;
    case Duration:
        if (known && !m_awaitingLoad && m_fileActive)
            setTimes(std::nullopt, number);
        break;
    case Pause:
        m_paused = flag;
        updatePlaying();
        updateBuffering();
        break;
    case EofReached:
        m_eofReached = flag;
        updatePlaying();
        updateBuffering();
        break;
    case PausedForCache:
        m_pausedForCache = flag;
        updateBuffering();
        break;
    case CoreIdle:
        m_coreIdle = flag;
        updateBuffering();
        break;
    case Volume:
        if (known) {
            m_volume = number;
            emit volumeChanged(number);
        }
        break;
    case Speed:
        if (known) {
            m_rate = number;
            emit rateChanged(number);
        }
        break;
    default:
        break;
    }
}

void MediaPlayer::setTimes(std::optional<double> position, std::optional<double> duration)
{
    if (position && *position != m_position) {
        m_position = *position;
        emit positionChanged(m_position);
    }
    if (duration && *duration != m_duration) {
        m_duration = *duration;
        emit durationChanged(m_duration);
    }
}

void MediaPlayer::onFileLoaded()
{
    // Events from before this point were dropped: start from libmpv's values now.
    double position = 0, duration = 0;
    const bool hasPosition = client().getProperty(m_handle, "time-pos", MPV_FORMAT_DOUBLE, &position) >= 0;
    const bool hasDuration = client().getProperty(m_handle, "duration", MPV_FORMAT_DOUBLE, &duration) >= 0;
    applyPendingSeek();
    setTimes(hasPosition ? std::optional(position) : std::nullopt, hasDuration ? std::optional(duration) : std::nullopt);
}

void MediaPlayer::applyPendingSeek()
{
    m_awaitingLoad = false;
    const std::optional<double> seconds = std::exchange(m_pendingSeek, std::nullopt);
    if (!seconds || !m_handle)
        return;
    try {
        command({"seek", QByteArray::number(*seconds, 'f', 3), "absolute"});
    } catch (const std::exception &e) {
        qCWarning(lcPlayer).noquote() << "[MediaPlayer] Seek after loading failed:" << e.what();
    }
}

void MediaPlayer::updatePlaying()
{
    const bool playing = !m_paused && m_fileActive && !m_eofReached;
    if (playing != m_playing) {
        m_playing = playing;
        emit playingChanged(playing);
    }
}

void MediaPlayer::updateBuffering()
{
    // Waiting for data: the cache paused playback, or a loaded file is not advancing while not paused.
    const bool buffering = m_pausedForCache || (m_fileActive && m_coreIdle && !m_paused && !m_eofReached);
    if (buffering != m_buffering) {
        m_buffering = buffering;
        emit bufferingChanged(buffering);
    }
}

void MediaPlayer::ensureUsable() const
{
    if (m_disposed)
        throw disposedError();
    if (!m_handle)
        throw std::runtime_error(("libmpv could not be started: " + m_startError).toStdString());
}

void MediaPlayer::command(std::initializer_list<QByteArray> args)
{
    std::vector<const char *> argv;
    for (const QByteArray &arg : args)
        argv.push_back(arg.constData());
    argv.push_back(nullptr);
    check(client().command(m_handle, argv.data()), argv.front());
}

void MediaPlayer::setFlag(const char *name, bool value)
{
    check(client().setPropertyString(m_handle, name, value ? "yes" : "no"), name);
}

void MediaPlayer::setDouble(const char *name, double value)
{
    check(client().setProperty(m_handle, name, MPV_FORMAT_DOUBLE, &value), name);
}

Task<void> MediaPlayer::setStringProperty(QString name, QString value)
{
    ensureUsable();
    const QByteArray key = name.toUtf8();
    check(client().setPropertyString(m_handle, key.constData(), value.toUtf8().constData()), key.constData());
    co_return;
}

Task<void> MediaPlayer::open(QString address, QMap<QString, QString> headers)
{
    ensureUsable();
    if (m_output) {
        co_await whileAlive(this, m_output->waitUntilReady());
    }
    ensureUsable();

    command({"stop"});
    // One text per header for this load only; an open without headers clears those of the last one.
    std::vector<QByteArray> lines;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        lines.push_back((it.key() + QString::fromLatin1(": ") + it.value()).toUtf8());
    std::vector<mpv_node> values(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        values[i].format = MPV_FORMAT_STRING;
        values[i].u.string = const_cast<char *>(lines[i].constData());
    }
    mpv_node_list list{static_cast<int>(values.size()), values.data(), nullptr};
    mpv_node node;
    node.format = MPV_FORMAT_NODE_ARRAY;
    node.u.list = &list;
    check(client().setProperty(m_handle, "http-header-fields", MPV_FORMAT_NODE, &node), "http-header-fields");

    // Nothing of the file before stays visible; the new values come once libmpv has loaded it.
    m_pendingSeek.reset();
    m_eofReached = false;
    m_loadIsStream = address.startsWith(QLatin1String("http"), Qt::CaseInsensitive);
    setTimes(0.0, 0.0);
    const QByteArray target = address.toUtf8();
    const char *loadfile[] = {"loadfile", target.constData(), "replace", nullptr};
    mpv_node result;
    check(client().commandRet(m_handle, loadfile, &result), "loadfile");
    m_loadEntry = -1;
    if (result.format == MPV_FORMAT_NODE_MAP) {
        for (int i = 0; i < result.u.list->num; ++i)
            if (qstrcmp(result.u.list->keys[i], "playlist_entry_id") == 0 && result.u.list->values[i].format == MPV_FORMAT_INT64)
                m_loadEntry = result.u.list->values[i].u.int64;
    }
    client().freeNodeContents(&result);
    m_awaitingLoad = true;
    m_fileActive = true;
    setFlag("pause", false);
    updatePlaying();
    updateBuffering();
}

Task<void> MediaPlayer::seek(double seconds)
{
    ensureUsable();
    if (m_awaitingLoad) {
        m_pendingSeek = seconds; // the last one wins, as consecutive seeks would
        co_return;
    }
    command({"seek", QByteArray::number(seconds, 'f', 3), "absolute"});
    co_return;
}

Task<void> MediaPlayer::pause()
{
    ensureUsable();
    setFlag("pause", true);
    co_return;
}

void MediaPlayer::playOrPause()
{
    try {
        ensureUsable();
        // Play at the end plays the lecture again (libmpv would stay paused on the last picture).
        if (m_eofReached && m_paused && m_fileActive) {
            command({"seek", "0", "absolute"});
            setFlag("pause", false);
            return;
        }
        command({"cycle", "pause"});
    } catch (const std::exception &e) {
        qCWarning(lcPlayer).noquote() << "[MediaPlayer] Play/pause refused:" << e.what();
    }
}

Task<void> MediaPlayer::setVolume(double volume)
{
    ensureUsable();
    setDouble("volume", volume);
    co_return;
}

Task<void> MediaPlayer::setRate(double rate)
{
    ensureUsable();
    if (!(rate > 0.0))
        throw std::invalid_argument("Must be greater than 0.0");
    setDouble("speed", rate);
    co_return;
}

double MediaPlayer::volume() const
{
    if (m_volume >= 0 || !m_handle || m_disposed)
        return qMax(m_volume, 0.0);
    double value = 0;
    return client().getProperty(m_handle, "volume", MPV_FORMAT_DOUBLE, &value) >= 0 ? value : 0.0;
}

double MediaPlayer::rate() const
{
    if (m_rate > 0 || !m_handle || m_disposed)
        return m_rate > 0 ? m_rate : 1.0;
    double value = 1;
    return client().getProperty(m_handle, "speed", MPV_FORMAT_DOUBLE, &value) >= 0 ? value : 1.0;
}

namespace {
// Runs after the player object may be gone: only values captured here are used.
Task<void> finishDispose(mpv_handle *handle, std::optional<Task<void>> release)
{
    const ProcessExit::Hold untilTheHandleIsGone;
    if (release) {
        try {
            co_await *release;
        } catch (const std::exception &e) {
            qCWarning(lcPlayer).noquote() << "[MediaPlayer] Releasing the video output failed:" << e.what();
        }
    }
    client().terminateDestroy(handle);
}
} // namespace

Task<void> MediaPlayer::dispose()
{
    if (m_disposed || !m_handle) {
        m_disposed = true;
        co_return;
    }
    m_disposed = true;
    mpv_handle *handle = m_handle;
    m_handle = nullptr;
    client().setWakeupCallback(handle, nullptr, nullptr);
    const char *stop[] = {"stop", nullptr};
    client().command(handle, stop);
    std::optional<Task<void>> release;
    if (m_output)
        release.emplace(m_output->release());
    m_output = nullptr;
    emit disposedChanged();
    co_await finishDispose(handle, std::move(release));
}

} // namespace velcarion
