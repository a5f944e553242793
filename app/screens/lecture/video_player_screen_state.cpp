#include "screens/lecture/video_player_screen_state.h"

#include "core/logging.h"
#include "core/settings.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"
#include "navigation/navigator.h"
#include "platform/preferences_store.h"
#include "player/media_player.h"
#include "player/video_controller.h"
#include "providers/auth_provider.h"
#include "providers/curriculum_provider.h"
#include "providers/notes_qa_provider.h"
#include "listmodels/lecture_download_state.h"
#include "screens/lecture/lecture_form_state.h"
#include "services/download_manager.h"
#include "services/secure_storage_service.h"
#include "widgets/shell_overlay.h"

#include <QColor>
#include <QCoreApplication>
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

const QColor amber(0xFFFFC107);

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

QVariant orientations(bool landscape)
{
    if (landscape)
        return QStringList{QStringLiteral("landscapeLeft"), QStringLiteral("landscapeRight")};
    return QStringList{QStringLiteral("portraitUp"), QStringLiteral("portraitDown")};
}

QVariant systemUiMode(bool immersive)
{
    if (immersive)
        return QVariantMap{{QStringLiteral("mode"), QStringLiteral("immersiveSticky")},
                           {QStringLiteral("overlays"), QStringList()}};
    return QVariantMap{{QStringLiteral("mode"), QStringLiteral("edgeToEdge")},
                       {QStringLiteral("overlays"), QStringList{QStringLiteral("top"), QStringLiteral("bottom")}}};
}

// The window of the view that holds this state (its nearest item ancestor), or none.
QQuickWindow *windowOf(const QObject *object)
{
    for (const QObject *at = object; at; at = at->parent())
        if (const auto *item = qobject_cast<const QQuickItem *>(at))
            return item->window();
    return nullptr;
}

MethodChannel platformChannel() { return MethodChannel(QString::fromLatin1(channels::platform)); }

// A platform request nobody waits for; a refusal only reaches the log.
Task<void> askPlatform(QString method, QVariant arguments)
{
    try {
        co_await platformChannel().invoke(method, arguments);
    } catch (const std::exception &e) {
        qCDebug(lcScreens).noquote() << "[VideoPlayerScreen]" << method << "refused:" << e.what();
    }
}

void showSnackBar(const QString &text, const QColor &color)
{
    ShellOverlay::instance()->showSnackBar(text, color);
}

struct SixProperty {
    const char *name;
    const char *value;
};
constexpr SixProperty sixProperties[] = {{"volume-max", "200"},          {"audio-channels", "stereo"}, {"af", ""},
                                         {"demuxer-readahead-secs", "10"}, {"force-seekable", "yes"},    {"hr-seek", "yes"}};

// A failure raised by this screen itself reads "Exception: " and its message.
class ScreenException : public std::runtime_error {
public:
    explicit ScreenException(const QString &message) : std::runtime_error(("Exception: " + message).toStdString()) {}
};

} // namespace

namespace {

// The provider's calls for the two forms; a failure is logged and reads as not sent.
Task<bool> addNote(QPointer<NotesQaProvider> notes, QString content, QString subject, QString title, QString videoId,
                   double videoTimestamp)
{
    if (!notes)
        co_return false;
    try {
        co_return co_await notes->addNote(content, subject, title, videoId, videoTimestamp);
    } catch (const std::exception &e) {
        qCDebug(lcNotes).noquote() << "[VideoPlayerScreen] Note not saved:" << e.what();
    }
    co_return false;
}

Task<bool> addQuestion(QPointer<NotesQaProvider> notes, QString description, QString subject, QString title,
                       QString videoTitle, double videoTimestamp)
{
    if (!notes)
        co_return false;
    try {
        co_return co_await notes->addQa(description, subject, title, videoTitle, videoTimestamp);
    } catch (const std::exception &e) {
        qCDebug(lcNotes).noquote() << "[VideoPlayerScreen] Doubt not sent:" << e.what();
    }
    co_return false;
}

} // namespace

VideoPlayerScreenState::VideoPlayerScreenState(QObject *parent)
    : QObject(parent), m_downloadState(new LectureDownloadState(this))
{
    // The lecture's own state object: a progress report of another lecture never reaches this page.
    for (auto signal : {&LectureDownloadState::statusChanged, &LectureDownloadState::progressChanged,
                        &LectureDownloadState::speedTextChanged, &LectureDownloadState::itemChanged})
        connect(m_downloadState, signal, this, &VideoPlayerScreenState::showDownload);
    // The lecture's fields are read at each submission.
    m_noteForm = new LectureFormState(
        [this](QString title, QString content, double at) {
            return addNote(m_notes, content, m_video.moduleKey, title, m_video.id, at);
        },
        LectureFormState::noteFailedText, QString(), this);
    m_questionForm = new LectureFormState(
        [this](QString title, QString description, double at) {
            return addQuestion(m_notes, description, m_video.moduleKey, title, m_video.title, at);
        },
        LectureFormState::doubtFailedText, LectureFormState::doubtSubmittedText, this);
}

VideoPlayerScreenState::~VideoPlayerScreenState()
{
    if (m_mounted)
        dispose();
}

AuthProvider *VideoPlayerScreenState::authProvider() const { return m_auth; }
CurriculumProvider *VideoPlayerScreenState::curriculumProvider() const { return m_curriculum; }
DownloadManager *VideoPlayerScreenState::downloadManager() const { return m_downloads; }
NotesQaProvider *VideoPlayerScreenState::notesQaProvider() const { return m_notes; }
Navigator *VideoPlayerScreenState::navigator() const { return m_navigator; }
MediaPlayer *VideoPlayerScreenState::player() const { return m_player; }
VideoController *VideoPlayerScreenState::videoController() const { return m_videoController; }

void VideoPlayerScreenState::setVideo(const VideoItem &video)
{
    m_video = video;
    emit videoChanged();
    followDownload();
}

void VideoPlayerScreenState::setModule(const ModuleItem &module)
{
    m_module = module;
    emit moduleChanged();
}

void VideoPlayerScreenState::setOfflineOnly(bool on)
{
    if (on == m_offlineOnly)
        return;
    m_offlineOnly = on;
    emit offlineOnlyChanged();
}

void VideoPlayerScreenState::setForceStream(bool on)
{
    if (on == m_forceStream)
        return;
    m_forceStream = on;
    emit forceStreamChanged();
}

void VideoPlayerScreenState::setAuthProvider(AuthProvider *auth)
{
    m_auth = auth;
    emit holdersChanged();
}

void VideoPlayerScreenState::setCurriculumProvider(CurriculumProvider *curriculum)
{
    m_curriculum = curriculum;
    emit holdersChanged();
}

void VideoPlayerScreenState::setDownloadManager(DownloadManager *downloads)
{
    m_downloads = downloads;
    emit holdersChanged();
    followDownload();
}

void VideoPlayerScreenState::setNotesQaProvider(NotesQaProvider *notes)
{
    m_notes = notes;
    emit holdersChanged();
}

void VideoPlayerScreenState::setNavigator(Navigator *navigator)
{
    m_navigator = navigator;
    emit holdersChanged();
}

void VideoPlayerScreenState::followDownload()
{
    m_downloadState->setDownloadManager(m_downloads);
    m_downloadState->setSubject(m_video.moduleKey);
    m_downloadState->setVideoId(m_video.id);
    showDownload();
}

void VideoPlayerScreenState::showDownload()
{
    const DownloadStatus status = m_downloadState->status();
    const double progress = m_downloadState->progress();
    const QString speed = m_downloadState->speedText();
    if (status != m_downloadStatus) {
        m_downloadStatus = status;
        emit downloadStatusChanged();
    }
    if (progress != m_downloadProgress) {
        m_downloadProgress = progress;
        emit downloadProgressChanged();
    }
    if (speed != m_downloadSpeedText) {
        m_downloadSpeedText = speed;
        emit downloadSpeedTextChanged();
    }
}

void VideoPlayerScreenState::setTabIndex(int index)
{
    if (index < 0 || index >= tabCount() || index == m_tabIndex)
        return;
    m_tabIndex = index;
    emit tabIndexChanged();
}

void VideoPlayerScreenState::setLoading(bool on)
{
    if (on == m_isLoading)
        return;
    m_isLoading = on;
    emit isLoadingChanged();
    updatePlaybackState();
}

void VideoPlayerScreenState::setLocked(bool on)
{
    if (on == m_isLocked)
        return;
    m_isLocked = on;
    emit isLockedChanged();
    updatePlaybackState();
}

void VideoPlayerScreenState::setError(std::optional<QString> text)
{
    if (text == m_errorMessage)
        return;
    m_errorMessage = std::move(text);
    emit errorMessageChanged();
    updatePlaybackState();
}

void VideoPlayerScreenState::setOfflineMode(bool on)
{
    if (on == m_isOfflineMode)
        return;
    m_isOfflineMode = on;
    emit isOfflineModeChanged();
}

void VideoPlayerScreenState::setPosition(double seconds)
{
    if (seconds == m_position)
        return;
    m_position = seconds;
    // libmpv reports the position with every frame. What shows it (whole seconds, a seek bar) is told
    // at each new second and every quarter second between: each notification costs the window a
    // frame synchronised with the GUI thread.
    if (std::floor(seconds) == std::floor(m_notifiedPosition) && std::abs(seconds - m_notifiedPosition) < 0.25)
        return;
    m_notifiedPosition = seconds;
    emit positionChanged();
}

void VideoPlayerScreenState::setDuration(double seconds)
{
    if (seconds == m_duration)
        return;
    m_duration = seconds;
    emit durationChanged();
}

void VideoPlayerScreenState::setPlaying(bool on)
{
    if (on == m_isPlaying)
        return;
    m_isPlaying = on;
    emit isPlayingChanged();
    updatePlaybackState();
}

void VideoPlayerScreenState::setBuffering(bool on)
{
    if (on == m_isBuffering)
        return;
    m_isBuffering = on;
    emit isBufferingChanged();
    updatePlaybackState();
}

void VideoPlayerScreenState::updatePlaybackState()
{
    PlaybackState state = PlaybackState::Paused;
    if (m_isLocked)
        state = PlaybackState::Locked;
    else if (m_errorMessage)
        state = PlaybackState::Failed;
    else if (m_isLoading)
        state = PlaybackState::Loading;
    else if (m_isBuffering)
        state = PlaybackState::Buffering;
    else if (m_isPlaying)
        state = PlaybackState::Playing;
    if (state == m_playbackState)
        return;
    m_playbackState = state;
    emit playbackStateChanged();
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
        setLoading(false);
        setError(message);
    });
    m_tabIndex = 0;
    // The volume, speed and buffering show from the start (the Overview readout, the chips).
    m_volume = m_player->volume();
    m_rate = m_player->rate();
    connect(m_player, &MediaPlayer::volumeChanged, this, [this](double v) {
        if (v != m_volume) {
            m_volume = v;
            emit volumeChanged();
        }
    });
    connect(m_player, &MediaPlayer::rateChanged, this, [this](double r) {
        if (r != m_rate) {
            m_rate = r;
            emit rateChanged();
        }
    });
    connect(m_player, &MediaPlayer::bufferingChanged, this, [this](bool on) {
        if (m_mounted)
            setBuffering(on);
    });
    emit playerChanged();
    emit volumeChanged();
    emit rateChanged();
    listenToLifecycle();
    detach(this, initPlayback());
}

void VideoPlayerScreenState::listenToLifecycle()
{
    // The application going to the background (on the desktop: the window minimized) pauses the
    // lecture. Whoever listened before keeps hearing every state.
    const QString channel = QString::fromLatin1(channels::lifecycle);
    m_previousLifecycleHandler = BinaryMessenger::instance().handler(channel);
    m_listensToLifecycle = true;
    QPointer<VideoPlayerScreenState> self(this);
    MethodCallHandler previous = m_previousLifecycleHandler;
    BinaryMessenger::instance().setHandler(
        channel, [self, previous](const QString &method, const QVariant &arguments, const MethodResult &result) {
            const QString state = arguments.toString();
            if (self && self->m_mounted && method == QLatin1String("stateChanged")
                && (state == QLatin1String("paused") || state == QLatin1String("detached")) && self->m_player
                && !self->m_player->isDisposed() && self->m_player->playing()) {
                detach(self->m_player, self->m_player->pause());
            }
            if (previous)
                previous(method, arguments, result);
            else
                result.success();
        });
}

void VideoPlayerScreenState::stopListeningToLifecycle()
{
    if (!m_listensToLifecycle)
        return;
    m_listensToLifecycle = false;
    BinaryMessenger::instance().setHandler(QString::fromLatin1(channels::lifecycle), m_previousLifecycleHandler);
    m_previousLifecycleHandler = nullptr;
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

bool VideoPlayerScreenState::hasAccess() const
{
    return m_auth && m_auth->isEnrolled();
}

Task<void> VideoPlayerScreenState::initPlayback()
{
    // Always detached with this state as owner: it never resumes after the state has gone.
    const QString subject = m_video.moduleKey;
    const QString videoId = m_video.id;

    setLoading(true);
    setError(std::nullopt);
    setLocked(false);
    // Before any way out below: a locked or failed lecture must not show or save into the notes
    // and questions of the lecture opened before it.
    if (m_notes)
        m_notes->openLecture(subject, videoId);

    QPointer<DownloadManager> downloads = m_downloads;
    bool downloaded = false;
    try {
        if (!downloads)
            throw std::runtime_error("The download manager is not available");
        co_await downloads->init();
        if (!downloads)
            throw std::runtime_error("The download manager is not available");
        downloaded = downloads->isDownloaded(subject, videoId);
    } catch (...) {
        // The start sequence has initialised the manager already; should it still fail, say so.
        const QString text = exceptionText(std::current_exception());
        qCWarning(lcScreens).noquote() << "[VideoPlayerScreen] Downloads unavailable:" << text;
        if (m_mounted) {
            setLoading(false);
            setError(text);
        }
        co_return;
    }

    if (m_offlineOnly && !downloaded) {
        setLoading(false);
        setError(notDownloadedText);
        co_return;
    }
    if (!m_mounted)
        co_return;

    if (!downloaded && !hasAccess()) {
        setLoading(false);
        setLocked(true);
        co_return;
    }

    try {
        co_await endOfFrame(windowOf(this));
        const bool offline = m_offlineOnly || (downloaded && !m_forceStream);
        QPointer<MediaPlayer> player = m_player;
        if (!offline) {
            setOfflineMode(false);
            co_await setSixProperties();
            const std::optional<QString> token = co_await SecureStorageService::read(QString::fromLatin1("auth_token"));
            if (!player)
                throw std::runtime_error("The lecture screen was closed");
            co_await player->open(streamAddress(m_video), streamHeaders(token));
        } else {
            const std::optional<DownloadItem> item = downloads ? downloads->getItem(subject, videoId) : std::nullopt;
            if (!item)
                throw ScreenException(QString::fromLatin1("Download metadata not found"));
            // A file deleted behind the program's back: the download is forgotten, not retried.
            if (downloads->forgetMissingFile(subject, videoId)) {
                setLoading(false);
                setError(downloadGoneText);
                co_return;
            }
            setOfflineMode(true);
            co_await setSixProperties();
            if (!player)
                throw std::runtime_error("The lecture screen was closed");
            co_await player->open(item->localEncPath);
        }
        if (!m_mounted)
            co_return;

        const double saved = m_curriculum ? m_curriculum->getProgress(subject, videoId) : 0.0;
        if (saved > 5.0)
            co_await player->seek(std::floor(saved));

        // Copied first: the lecture's fields stay as they were when the writes began.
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

        setupListeners();
        if (m_mounted) {
            if (m_notes) {
                detach(m_notes, m_notes->loadNotes(subject, videoId));
                detach(m_notes, m_notes->loadQa(subject));
            }
            setLoading(false);
        }
    } catch (...) {
        const QString text = exceptionText(std::current_exception());
        if (m_mounted) {
            setLoading(false);
            setError(text);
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
    setPosition(m_player->position());
    if (m_player->duration() > 0)
        setDuration(m_player->duration());
    setPlaying(m_player->playing());
    m_positionSubscription = connect(m_player, &MediaPlayer::positionChanged, this, [this](double seconds) {
        if (m_mounted)
            setPosition(seconds);
    });
    m_durationSubscription = connect(m_player, &MediaPlayer::durationChanged, this, [this](double seconds) {
        if (seconds > 0 && m_mounted)
            setDuration(seconds);
    });
    m_playingSubscription = connect(m_player, &MediaPlayer::playingChanged, this, [this](bool playing) {
        if (m_mounted)
            setPlaying(playing);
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
    if (duration < 1 || !m_curriculum)
        return;
    // The provider's work: it goes on after the page has gone.
    detach(m_curriculum, m_curriculum->updateWatchProgress(m_video.moduleKey, m_video.id, std::floor(m_position), duration));
}

void VideoPlayerScreenState::dispose()
{
    if (!m_mounted)
        return;
    m_mounted = false;
    stopListeningToLifecycle();
    if (m_player && !m_player->isDisposed()) {
        detach(m_player, m_player->pause());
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
    m_noteForm->close();
    m_questionForm->close();
    if (m_player) {
        // Completes on its own after this state has gone: the handle goes once the output is released.
        detach(m_player, m_player->dispose());
    }
    // The page may be going away: the restoring requests belong to the application.
    detach(QCoreApplication::instance(), askPlatform(QStringLiteral("setPreferredOrientations"), orientations(false)));
    detach(QCoreApplication::instance(), askPlatform(QStringLiteral("setEnabledSystemUIMode"), systemUiMode(false)));
}

// ---- the player from QML

Task<void> VideoPlayerScreenState::reportFailure(Task<void> operation)
{
    try {
        co_await operation;
    } catch (...) {
        const QString text = exceptionText(std::current_exception());
        qCDebug(lcPlayer).noquote() << "[VideoPlayerScreen] Player operation refused:" << text;
        emit operationFailed(text);
    }
}

namespace {
QString unusablePlayerText(const MediaPlayer *player)
{
    if (!player || player->isDisposed())
        return QStringLiteral("The player has been closed");
    return QStringLiteral("libmpv could not be started: ") + player->startError();
}
} // namespace

void VideoPlayerScreenState::seek(double seconds)
{
    if (!m_player) {
        emit operationFailed(unusablePlayerText(nullptr));
        return;
    }
    detach(this, reportFailure(m_player->seek(std::max(0.0, seconds))));
}

void VideoPlayerScreenState::seekToNote(double videoTimestamp) { seek(std::floor(videoTimestamp)); }

void VideoPlayerScreenState::setVolume(double volume)
{
    if (!m_player) {
        emit operationFailed(unusablePlayerText(nullptr));
        return;
    }
    detach(this, reportFailure(m_player->setVolume(volume)));
}

void VideoPlayerScreenState::setRate(double rate)
{
    if (!m_player) {
        emit operationFailed(unusablePlayerText(nullptr));
        return;
    }
    detach(this, reportFailure(m_player->setRate(rate)));
}

void VideoPlayerScreenState::playOrPause()
{
    if (!m_player || m_player->isDisposed() || !m_player->handle()) {
        emit operationFailed(unusablePlayerText(m_player));
        return;
    }
    m_player->playOrPause();
}

// ---- navigation and fullscreen

void VideoPlayerScreenState::goBack()
{
    if (m_navigator)
        m_navigator->pop();
}

Task<void> VideoPlayerScreenState::askFullscreen(bool on)
{
    // Both requests go out at once and are awaited together; refusals only reach the log.
    Task<void> systemUi = askPlatform(QStringLiteral("setEnabledSystemUIMode"), systemUiMode(on));
    Task<void> orientation = askPlatform(QStringLiteral("setPreferredOrientations"), orientations(on));
    co_await systemUi;
    co_await orientation;
}

void VideoPlayerScreenState::enterFullscreen()
{
    if (m_fullscreen || !m_mounted)
        return;
    m_fullscreen = true;
    emit fullscreenChanged();
    detach(this, askFullscreen(true));
}

void VideoPlayerScreenState::exitFullscreen()
{
    if (!m_fullscreen)
        return;
    m_fullscreen = false;
    emit fullscreenChanged();
    detach(this, askFullscreen(false));
}

// ---- access

Task<void> VideoPlayerScreenState::askAccess()
{
    QPointer<AuthProvider> auth = m_auth;
    if (auth) {
        try {
            co_await auth->refreshEntitlements();
        } catch (const std::exception &e) {
            qCDebug(lcScreens).noquote() << "[VideoPlayerScreen] Access refresh failed:" << e.what();
        }
    }
    if (!m_mounted)
        co_return;
    if (hasAccess()) {
        showSnackBar(QStringLiteral("Access verified! Starting playback..."), ShellOverlay::successColor());
        retry();
    } else {
        showSnackBar(QStringLiteral("Account status refreshed. Please ensure you are logged into your enrolled account."),
                     amber);
    }
}

void VideoPlayerScreenState::refreshAccess() { detach(this, askAccess()); }

} // namespace velcarion
