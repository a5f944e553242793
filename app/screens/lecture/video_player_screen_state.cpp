#include "screens/lecture/video_player_screen_state.h"

#include "core/logging.h"
#include "core/settings.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"
#include "platform/preferences_store.h"
#include "player/media_player.h"
#include "player/video_controller.h"
#include "providers/auth_provider.h"
#include "providers/curriculum_provider.h"
#include "providers/notes_qa_provider.h"
#include "services/download_manager.h"
#include "services/secure_storage_service.h"
#include "velcarion_app.h"

#include <QDebug>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>

#include <cmath>

namespace velcarion {

namespace {

int &progressPeriodMs()
{
    static int period = 10000;
    return period;
}

// Kept out of the coroutines: GCC mishandles braced initialisers inside them.
QString exceptionText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return errorText(error);
    }
}

QVariant portraitOrientations() { return QStringList{QStringLiteral("portraitUp"), QStringLiteral("portraitDown")}; }

QVariant edgeToEdgeMode()
{
    return QVariantMap{{QStringLiteral("mode"), QStringLiteral("edgeToEdge")},
                       {QStringLiteral("overlays"), QStringList{QStringLiteral("top"), QStringLiteral("bottom")}}};
}

void askPlatform(const QString &method, const QVariant &arguments)
{
    Task<void> asking = [](QString m, QVariant a) -> Task<void> {
        try {
            co_await MethodChannel(QString::fromLatin1(channels::platform)).invoke(m, a);
        } catch (const std::exception &e) {
            qCDebug(lcScreens).noquote() << "[VideoPlayerScreen]" << m << "refused:" << e.what();
        }
    }(method, arguments);
}

struct SixProperty {
    const char *name;
    const char *value;
};
constexpr SixProperty sixProperties[] = {{"volume-max", "200"},          {"audio-channels", "stereo"}, {"af", ""},
                                         {"demuxer-readahead-secs", "10"}, {"force-seekable", "yes"},    {"hr-seek", "yes"}};

// The window of the view that holds this state (its nearest item ancestor), or none.
QQuickWindow *windowOf(const QObject *object)
{
    for (const QObject *at = object; at; at = at->parent())
        if (const auto *item = qobject_cast<const QQuickItem *>(at))
            return item->window();
    return nullptr;
}

// A failure raised by this screen itself reads "Exception: " and its message.
class ScreenException : public std::runtime_error {
public:
    explicit ScreenException(const QString &message) : std::runtime_error(("Exception: " + message).toStdString()) {}
};

} // namespace

VideoPlayerScreenState::VideoPlayerScreenState(QObject *parent) : QObject(parent) {}

VideoPlayerScreenState::~VideoPlayerScreenState()
{
    if (m_mounted)
        dispose();
}

void VideoPlayerScreenState::setVideo(const VideoItem &video)
{
    m_video = video;
    emit changed();
}

void VideoPlayerScreenState::setModule(const ModuleItem &module)
{
    m_module = module;
    emit changed();
}

void VideoPlayerScreenState::setOfflineOnly(bool on)
{
    m_offlineOnly = on;
    emit changed();
}

void VideoPlayerScreenState::setForceStream(bool on)
{
    m_forceStream = on;
    emit changed();
}

void VideoPlayerScreenState::setTabIndex(int index)
{
    if (index < 0 || index >= tabCount() || index == m_tabIndex)
        return;
    m_tabIndex = index;
    emit changed();
}

void VideoPlayerScreenState::setProgressPeriodForTesting(int ms) { progressPeriodMs() = ms; }

QString VideoPlayerScreenState::streamAddress(const VideoItem &video)
{
    QString address = video.streamUrl;
    if (address.isEmpty())
        address = QStringLiteral("/api/video/stream?subject=") + video.moduleKey + QStringLiteral("&videoId=") + video.id;
    if (!address.startsWith(QLatin1String("http")))
        address.prepend(Settings::get().platformBaseUrl);
    return address;
}

QMap<QString, QString> VideoPlayerScreenState::streamHeaders(const std::optional<QString> &token)
{
    QMap<QString, QString> headers;
    if (token)
        headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
    return headers;
}

void VideoPlayerScreenState::initState()
{
    if (m_initialized)
        return;
    m_initialized = true;
    m_mounted = true;
    m_player = new MediaPlayer(this);
    m_videoController = new VideoController(m_player, this);
    // A load that libmpv gives up on after the open (a refused stream, an unreadable file).
    connect(m_player, &MediaPlayer::loadFailed, this, [this](const QString &message) {
        if (!m_mounted)
            return;
        m_isLoading = false;
        m_errorMessage = message;
        emit changed();
    });
    m_tabIndex = 0;
    emit changed();
    Task<void> run = initPlayback();
}

Task<void> VideoPlayerScreenState::setSixProperties()
{
    // Each awaited; the first failure silently skips the rest.
    QPointer<MediaPlayer> player = m_player;
    try {
        for (const SixProperty &property : sixProperties) {
            if (!player)
                co_return;
            co_await player->setStringProperty(QString::fromLatin1(property.name), QString::fromLatin1(property.value));
        }
    } catch (const std::exception &e) {
        qCDebug(lcScreens).noquote() << "[VideoPlayerScreen] Player property refused:" << e.what();
    }
}

Task<void> VideoPlayerScreenState::initPlayback()
{
    QPointer<VideoPlayerScreenState> self(this);
    auto mounted = [&self] { return self && self->m_mounted; };
    const QString subject = m_video.moduleKey;
    const QString videoId = m_video.id;

    m_isLoading = true;
    m_errorMessage.reset();
    m_isLocked = false;
    emit changed();

    DownloadManager &downloads = DownloadManager::instance();
    bool downloaded = false;
    try {
        co_await downloads.init();
        downloaded = downloads.isDownloaded(subject, videoId);
    } catch (...) {
        // The start sequence has initialised the manager already; should it still fail, say so.
        const QString text = exceptionText(std::current_exception());
        qCWarning(lcScreens).noquote() << "[VideoPlayerScreen] Downloads unavailable:" << text;
        if (mounted()) {
            m_isLoading = false;
            m_errorMessage = text;
            emit changed();
        }
        co_return;
    }
    if (!self)
        co_return;

    if (m_offlineOnly && !downloaded) {
        m_isLoading = false;
        m_errorMessage = notDownloadedText;
        emit changed();
        co_return;
    }
    if (!mounted())
        co_return;

    bool access = downloaded;
    if (!access) {
        AuthProvider *auth = VelcarionApp::instance() ? VelcarionApp::instance()->authProvider() : nullptr;
        const auto &entitlements = auth ? auth->entitlements() : std::nullopt;
        access = entitlements && (entitlements->hasOfflineDrmAccess || entitlements->hasCourseAccess);
    }
    if (!access) {
        m_isLoading = false;
        m_isLocked = true;
        emit changed();
        co_return;
    }

    try {
        co_await endOfFrame(windowOf(this));
        if (!self)
            co_return;
        const bool offline = m_offlineOnly || (downloaded && !m_forceStream);
        QPointer<MediaPlayer> player = m_player;
        if (!offline) {
            m_isOfflineMode = false;
            co_await setSixProperties();
            const std::optional<QString> token = co_await SecureStorageService::read(QString::fromLatin1("auth_token"));
            if (!self || !player)
                throw std::runtime_error("The lecture screen was closed");
            co_await player->open(streamAddress(m_video), streamHeaders(token));
        } else {
            const std::optional<DownloadItem> item = downloads.getItem(subject, videoId);
            if (!item)
                throw ScreenException(QString::fromLatin1("Download metadata not found"));
            m_isOfflineMode = true;
            co_await setSixProperties();
            if (!self || !player)
                throw std::runtime_error("The lecture screen was closed");
            co_await player->open(item->localEncPath);
        }
        if (!mounted())
            co_return;

        CurriculumProvider *curriculum = VelcarionApp::instance() ? VelcarionApp::instance()->curriculumProvider() : nullptr;
        const double saved = curriculum ? curriculum->getProgress(subject, videoId) : 0.0;
        if (saved > 5.0)
            co_await player->seek(std::floor(saved));
        if (!self)
            co_return;

        // Copied first: the state may be gone after any of the writes.
        const QString videoTitle = m_video.title;
        const QString moduleTitle = m_module.title;
        try {
            co_await PreferencesStore::setString(QString::fromLatin1("last_played_module_key"), subject);
            co_await PreferencesStore::setString(QString::fromLatin1("last_played_video_id"), videoId);
            co_await PreferencesStore::setString(QString::fromLatin1("last_played_video_title"), videoTitle);
            co_await PreferencesStore::setString(QString::fromLatin1("last_played_module_title"), moduleTitle);
        } catch (const std::exception &e) {
            qCDebug(lcScreens).noquote() << "[VideoPlayerScreen] Last lecture not recorded:" << e.what();
        }
        if (!self)
            co_return;

        setupListeners();
        if (mounted()) {
            if (NotesQaProvider *notes = VelcarionApp::instance() ? VelcarionApp::instance()->notesQaProvider() : nullptr) {
                Task<void> loadingNotes = notes->loadNotes(subject, videoId);
                Task<void> loadingQa = notes->loadQa(subject);
            }
            m_isLoading = false;
            emit changed();
        }
    } catch (...) {
        const QString text = exceptionText(std::current_exception());
        if (mounted()) {
            m_isLoading = false;
            m_errorMessage = text;
            emit changed();
        }
    }
}

void VideoPlayerScreenState::setupListeners()
{
    // The sequence may end here after dispose (the screen closed while it was suspended): then
    // nothing may remain behind.
    if (!m_mounted || !m_player)
        return;
    // A second run on the same screen replaces the first run's listeners rather than doubling them.
    disconnect(m_positionSubscription);
    disconnect(m_durationSubscription);
    disconnect(m_playingSubscription);
    delete m_progressTimer;
    m_progressTimer = nullptr;
    // The player's events since the open (playing, often the duration) were delivered before these
    // listeners existed: start from the last values it reported.
    m_position = m_player->position();
    if (m_player->duration() > 0)
        m_duration = m_player->duration();
    m_isPlaying = m_player->playing();
    emit changed();
    m_positionSubscription = connect(m_player, &MediaPlayer::positionChanged, this, [this](double seconds) {
        if (!m_mounted)
            return;
        m_position = seconds;
        emit changed();
    });
    m_durationSubscription = connect(m_player, &MediaPlayer::durationChanged, this, [this](double seconds) {
        if (seconds <= 0 || !m_mounted)
            return;
        m_duration = seconds;
        emit changed();
    });
    m_playingSubscription = connect(m_player, &MediaPlayer::playingChanged, this, [this](bool playing) {
        if (!m_mounted)
            return;
        m_isPlaying = playing;
        emit changed();
    });
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(progressPeriodMs());
    connect(m_progressTimer, &QTimer::timeout, this, [this] {
        if (m_isPlaying)
            saveProgress();
    });
    m_progressTimer->start();
}

void VideoPlayerScreenState::saveProgress()
{
    // Whole seconds, only once a duration of at least one second is known; not awaited.
    const double duration = std::floor(m_duration);
    if (duration < 1)
        return;
    CurriculumProvider *curriculum = VelcarionApp::instance() ? VelcarionApp::instance()->curriculumProvider() : nullptr;
    if (!curriculum)
        return;
    Task<void> saving = curriculum->updateWatchProgress(m_video.moduleKey, m_video.id, std::floor(m_position), duration);
}

void VideoPlayerScreenState::dispose()
{
    if (!m_mounted)
        return;
    m_mounted = false;
    if (m_player && !m_player->isDisposed()) {
        Task<void> pausing = m_player->pause();
    }
    saveProgress();
    disconnect(m_positionSubscription);
    disconnect(m_durationSubscription);
    disconnect(m_playingSubscription);
    if (m_progressTimer) {
        m_progressTimer->stop();
        delete m_progressTimer;
        m_progressTimer = nullptr;
    }
    m_noteTitle.clear();
    m_noteContent.clear();
    m_qaTitle.clear();
    m_qaDescription.clear();
    if (m_player) {
        // Completes on its own after this state has gone: the handle goes once the output is released.
        Task<void> disposing = m_player->dispose();
    }
    askPlatform(QStringLiteral("setPreferredOrientations"), portraitOrientations());
    askPlatform(QStringLiteral("setEnabledSystemUIMode"), edgeToEdgeMode());
}

} // namespace velcarion
