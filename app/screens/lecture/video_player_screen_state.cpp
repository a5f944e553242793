// The page's lifecycle and its playback sequence: the player created and disposed with the page,
// the lecture opened (stream or downloaded file) and resumed, the player followed and the watch
// progress saved.

#include "screens/lecture/video_player_screen_state.h"

#include "core/logging.h"
#include "core/settings.h"
#include "engine/process_exit.h"
#include "platform/preferences_store.h"
#include "player/media_player.h"
#include "player/video_controller.h"
#include "providers/auth_provider.h"
#include "providers/curriculum_provider.h"
#include "providers/notes_qa_provider.h"
#include "listmodels/lecture_download_state.h"
#include "screens/lecture/lecture_form_state.h"
#include "screens/lecture/lecture_system_channels.h"
#include "services/download_manager.h"
#include "services/secure_storage_service.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <cmath>

namespace velcarion {

namespace {

int &progressPeriodMs()
{
    static int period = 10000;
    return period;
}

// The window of the view that holds this state (its nearest item ancestor), or none.
QQuickWindow *windowOf(const QObject *object)
{
    for (const QObject *at = object; at; at = at->parent())
        if (const auto *item = qobject_cast<const QQuickItem *>(at))
            return item->window();
    return nullptr;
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

// The last lecture played, each entry awaited in turn; a failure skips the rest and only reaches
// the log. Copied first: the lecture's fields stay as they were when the writes began.
Task<void> recordLastPlayed(QString subject, QString videoId, QString videoTitle, QString moduleTitle)
{
    try {
        co_await PreferencesStore::setString(QString::fromLatin1("last_played_module_key"), subject);
        co_await PreferencesStore::setString(QString::fromLatin1("last_played_video_id"), videoId);
        co_await PreferencesStore::setString(QString::fromLatin1("last_played_video_title"), videoTitle);
        co_await PreferencesStore::setString(QString::fromLatin1("last_played_module_title"), moduleTitle);
    } catch (const std::exception &e) {
        qCDebug(lcScreens).noquote() << "[VideoPlayerScreen] Last lecture not recorded:" << e.what();
    }
}

} // namespace

VideoPlayerScreenState::VideoPlayerScreenState(QObject *parent)
    : QObject(parent), m_downloadState(new LectureDownloadState(this))
{
    // The lecture's fields are read at each submission.
    m_noteForm = new LectureFormState(
        [this](QString title, QString content, double at) {
            return LectureFormState::addNote(m_notes, content, m_video.moduleKey, title, m_video.id, at);
        },
        LectureFormState::noteFailedText, QString(), this);
    m_questionForm = new LectureFormState(
        [this](QString title, QString description, double at) {
            return LectureFormState::addQuestion(m_notes, description, m_video.moduleKey, title, m_video.title, at);
        },
        LectureFormState::doubtFailedText, LectureFormState::doubtSubmittedText, this);
    // Quitting with the page open closes it while the event loop still runs, so the last position is
    // stored before the process ends (the page itself goes only after the loop has ended).
    if (ProcessExit *exit = ProcessExit::instance())
        connect(exit, &ProcessExit::quitting, this, &VideoPlayerScreenState::dispose);
}

VideoPlayerScreenState::~VideoPlayerScreenState()
{
    if (m_mounted)
        dispose();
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
    connect(m_player, &MediaPlayer::loadFailed, this, &VideoPlayerScreenState::failIfMounted);
    m_tabIndex = 0;
    // The buffering shows from the start.
    connect(m_player, &MediaPlayer::bufferingChanged, this, [this](bool on) {
        if (m_mounted)
            setBuffering(on);
    });
    emit playerChanged();
    // The application going to the background (on the desktop: the window minimized) pauses the
    // lecture.
    m_systemChannels.listenToLifecycle(m_player);
    detach(this, initPlayback());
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
    startLoading(subject, videoId);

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
        const QString text = errorText(std::current_exception());
        qCWarning(lcScreens).noquote() << "[VideoPlayerScreen] Downloads unavailable:" << text;
        failIfMounted(text);
        co_return;
    }
    if (!mayOpen(downloaded))
        co_return;

    try {
        co_await endOfFrame(windowOf(this));
        QPointer<MediaPlayer> player = m_player;
        if (m_offlineOnly || (downloaded && !m_forceStream)) {
            if (!co_await openDownloadedFile(player, downloads, subject, videoId))
                co_return;
        } else {
            co_await openStream(player);
        }
        if (!m_mounted)
            co_return;

        const double saved = m_curriculum ? m_curriculum->getProgress(subject, videoId) : 0.0;
        if (saved > 5.0)
            co_await player->seek(std::floor(saved));
        co_await recordLastPlayed(subject, videoId, m_video.title, m_module.title);
        finishOpening(subject, videoId);
    } catch (...) {
        failIfMounted(errorText(std::current_exception()));
    }
}

void VideoPlayerScreenState::startLoading(const QString &subject, const QString &videoId)
{
    setLoading(true);
    setError(std::nullopt);
    setLocked(false);
    // Before any way out below: a locked or failed lecture must not show or save into the notes
    // and questions of the lecture opened before it.
    if (m_notes)
        m_notes->openLecture(subject, videoId);
}

bool VideoPlayerScreenState::mayOpen(bool downloaded)
{
    if (m_offlineOnly && !downloaded) {
        stopLoadingWithError(notDownloadedText);
        return false;
    }
    if (!m_mounted)
        return false;
    if (!downloaded && !hasAccess()) {
        setLoading(false);
        setLocked(true);
        return false;
    }
    return true;
}

Task<void> VideoPlayerScreenState::openStream(QPointer<MediaPlayer> player)
{
    // Awaited only while this state lives: it is read again after each (the lecture's address).
    setOfflineMode(false);
    co_await whileAlive(this, setSixProperties());
    const std::optional<QString> token =
        co_await whileAlive(this, SecureStorageService::read(QString::fromLatin1("auth_token")));
    if (!player)
        throw std::runtime_error("The lecture screen was closed");
    co_await player->open(streamAddress(m_video), streamHeaders(token));
}

Task<bool> VideoPlayerScreenState::openDownloadedFile(QPointer<MediaPlayer> player, QPointer<DownloadManager> downloads,
                                                      QString subject, QString videoId)
{
    const std::optional<DownloadItem> item = downloads ? downloads->getItem(subject, videoId) : std::nullopt;
    if (!item)
        throw ScreenException(QString::fromLatin1("Download metadata not found"));
    // A file deleted behind the program's back: the download is forgotten, not retried.
    if (downloads->forgetMissingFile(subject, videoId)) {
        stopLoadingWithError(downloadGoneText);
        co_return false;
    }
    setOfflineMode(true);
    co_await setSixProperties();
    if (!player)
        throw std::runtime_error("The lecture screen was closed");
    co_await player->open(item->localEncPath);
    co_return true;
}

void VideoPlayerScreenState::finishOpening(const QString &subject, const QString &videoId)
{
    setupListeners();
    if (!m_mounted)
        return;
    if (m_notes) {
        detach(m_notes, m_notes->loadNotes(subject, videoId));
        detach(m_notes, m_notes->loadQa(subject));
    }
    setLoading(false);
}

void VideoPlayerScreenState::setupListeners()
{
    // The sequence may end here after dispose (the screen closed while it was suspended): then
    // nothing may remain behind.
    if (!m_mounted || !m_player)
        return;
    // A second run on the same screen replaces the first run's listeners rather than doubling them.
    removeListeners();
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

void VideoPlayerScreenState::removeListeners()
{
    disconnect(m_positionSubscription);
    disconnect(m_durationSubscription);
    disconnect(m_playingSubscription);
    delete m_progressTimer;
    m_progressTimer = nullptr;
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
    m_systemChannels.stopListeningToLifecycle();
    if (m_player && !m_player->isDisposed()) {
        detach(m_player, m_player->pause());
    }
    saveProgress();
    removeListeners();
    m_noteForm->close();
    m_questionForm->close();
    if (m_player) {
        // Completes on its own after this state has gone: the handle goes once the output is released.
        detach(m_player, m_player->dispose());
    }
    LectureSystemChannels::restoreNormalWindow();
}

} // namespace velcarion
