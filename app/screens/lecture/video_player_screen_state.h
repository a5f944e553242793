#pragma once
// The lecture screen's state: owns the player and its video controller, decides access and mode,
// opens the stream (bearer header) or the downloaded file, resumes, records the last lecture played,
// follows the player and saves watch progress every 10 s while playing and once on leaving. It also
// carries the page's handlers: the player's controls, fullscreen and the access refresh; it owns the
// note and question forms and hands over the lecture's download state, which has the download actions.
//
// QML creates it inside VideoPlayerScreen.qml with the opener's four fields and the holders it uses
// set; initState runs when the component is complete and dispose when the view (or a test)
// destroys it. Each property has its own change signal, so the position (reported many times a
// second) only re-evaluates what shows the position. The player's volume and speed, and the
// download's progress, are read from the player and the download state themselves.
//
// The code: video_player_screen_state.cpp (lifecycle and playback), video_player_screen_properties.cpp
// (the properties and flags), video_player_screen_handlers.cpp (what the view calls).

#include "engine/task.h"
#include "models/download_item.h"
#include "models/module_item.h"
#include "models/video_item.h"
#include "screens/lecture/lecture_system_channels.h"

#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velcarion {

class AuthProvider;
class CurriculumProvider;
class DownloadManager;
class LectureFormState;
class LectureDownloadState;
class MediaPlayer;
class Navigator;
class NotesQaProvider;
class VideoController;

class VideoPlayerScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_MOC_INCLUDE("player/media_player.h")
    Q_MOC_INCLUDE("player/video_controller.h")
    Q_MOC_INCLUDE("providers/auth_provider.h")
    Q_MOC_INCLUDE("providers/curriculum_provider.h")
    Q_MOC_INCLUDE("providers/notes_qa_provider.h")
    Q_MOC_INCLUDE("services/download_manager.h")
    Q_MOC_INCLUDE("navigation/navigator.h")
    Q_MOC_INCLUDE("listmodels/lecture_download_state.h")
    Q_MOC_INCLUDE("screens/lecture/lecture_form_state.h")

    // The opener's fields.
    Q_PROPERTY(velcarion::VideoItem video READ video WRITE setVideo NOTIFY videoChanged REQUIRED FINAL)
    Q_PROPERTY(velcarion::ModuleItem module READ module WRITE setModule NOTIFY moduleChanged REQUIRED FINAL)
    Q_PROPERTY(bool offlineOnly READ offlineOnly WRITE setOfflineOnly NOTIFY offlineOnlyChanged REQUIRED FINAL)
    Q_PROPERTY(bool forceStream READ forceStream WRITE setForceStream NOTIFY forceStreamChanged REQUIRED FINAL)

    // The holders the screen uses, handed over by the view.
    Q_PROPERTY(velcarion::AuthProvider *authProvider READ authProvider WRITE setAuthProvider NOTIFY holdersChanged REQUIRED FINAL)
    Q_PROPERTY(velcarion::CurriculumProvider *curriculumProvider READ curriculumProvider WRITE setCurriculumProvider NOTIFY holdersChanged REQUIRED FINAL)
    Q_PROPERTY(velcarion::DownloadManager *downloadManager READ downloadManager WRITE setDownloadManager NOTIFY holdersChanged REQUIRED FINAL)
    Q_PROPERTY(velcarion::NotesQaProvider *notesQaProvider READ notesQaProvider WRITE setNotesQaProvider NOTIFY holdersChanged REQUIRED FINAL)
    Q_PROPERTY(velcarion::Navigator *navigator READ navigator WRITE setNavigator NOTIFY holdersChanged REQUIRED FINAL)

    Q_PROPERTY(velcarion::MediaPlayer *player READ player NOTIFY playerChanged FINAL)
    Q_PROPERTY(velcarion::VideoController *videoController READ videoController NOTIFY playerChanged FINAL)
    Q_PROPERTY(PlaybackState playbackState READ playbackState NOTIFY playbackStateChanged FINAL)
    Q_PROPERTY(bool isOfflineMode READ isOfflineMode NOTIFY isOfflineModeChanged FINAL)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged FINAL)
    Q_PROPERTY(bool isLocked READ isLocked NOTIFY isLockedChanged FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged FINAL) // "" when none
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorMessageChanged FINAL)
    // Whether running the sequence again can help (not for a downloaded file that is gone, offline).
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY errorMessageChanged FINAL)
    Q_PROPERTY(double position READ position NOTIFY positionChanged FINAL)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged FINAL)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged FINAL)
    Q_PROPERTY(bool isBuffering READ isBuffering NOTIFY isBufferingChanged FINAL)
    Q_PROPERTY(bool fullscreen READ isFullscreen NOTIFY fullscreenChanged FINAL)
    // The lecture's download as the download manager reports it, with its actions.
    Q_PROPERTY(velcarion::LectureDownloadState *downloadState READ downloadState CONSTANT FINAL)

    // The three tabs (Overview, Notes, Doubt Q&A).
    Q_PROPERTY(int tabCount READ tabCount CONSTANT FINAL)
    Q_PROPERTY(int tabIndex READ tabIndex WRITE setTabIndex NOTIFY tabIndexChanged FINAL)
    // The add-note dialog's form and the ask sheet's form.
    Q_PROPERTY(velcarion::LectureFormState *noteForm READ noteForm CONSTANT FINAL)
    Q_PROPERTY(velcarion::LectureFormState *questionForm READ questionForm CONSTANT FINAL)

public:
    // What the video area shows, in the order the flags decide it.
    enum class PlaybackState { Loading, Locked, Failed, Buffering, Playing, Paused };
    Q_ENUM(PlaybackState)

    static inline const QString notDownloadedText =
        QStringLiteral("This video is not downloaded yet.\nPlease download it from the Offline Downloads tab to play offline.");
    static inline const QString downloadGoneText = QStringLiteral(
        "The downloaded file of this lecture is no longer on this computer.\nYou can download the lecture again.");

    explicit VideoPlayerScreenState(QObject *parent = nullptr);
    ~VideoPlayerScreenState() override;

    const VideoItem &video() const { return m_video; }
    void setVideo(const VideoItem &video);
    const ModuleItem &module() const { return m_module; }
    void setModule(const ModuleItem &module);
    bool offlineOnly() const { return m_offlineOnly; }
    void setOfflineOnly(bool on);
    bool forceStream() const { return m_forceStream; }
    void setForceStream(bool on);

    AuthProvider *authProvider() const;
    void setAuthProvider(AuthProvider *auth);
    CurriculumProvider *curriculumProvider() const;
    void setCurriculumProvider(CurriculumProvider *curriculum);
    DownloadManager *downloadManager() const;
    void setDownloadManager(DownloadManager *downloads);
    NotesQaProvider *notesQaProvider() const;
    void setNotesQaProvider(NotesQaProvider *notes);
    Navigator *navigator() const;
    void setNavigator(Navigator *navigator);

    MediaPlayer *player() const;
    VideoController *videoController() const;
    PlaybackState playbackState() const { return m_playbackState; }
    bool isOfflineMode() const { return m_isOfflineMode; }
    bool isLoading() const { return m_isLoading; }
    bool isLocked() const { return m_isLocked; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool hasError() const { return m_errorMessage.has_value(); }
    bool canRetry() const
    {
        return hasError() && !(m_offlineOnly && *m_errorMessage == downloadGoneText);
    }
    double position() const { return m_position; }
    double duration() const { return m_duration; }
    bool isPlaying() const { return m_isPlaying; }
    bool isBuffering() const { return m_isBuffering; }
    bool isFullscreen() const { return m_fullscreen; }
    LectureDownloadState *downloadState() const { return m_downloadState; }
    // The download's status (idle without an item), as its state reports it.
    DownloadStatus downloadStatus() const;
    int tabCount() const { return 3; }
    int tabIndex() const { return m_tabIndex; }
    void setTabIndex(int index);
    LectureFormState *noteForm() const { return m_noteForm; }
    LectureFormState *questionForm() const { return m_questionForm; }
    // Whether the listeners and the progress timer are in place (after a successful open, until dispose).
    bool hasListeners() const { return m_progressTimer != nullptr; }

    // Creates the player, its video controller and the tabs, then starts initPlayback (not awaited).
    void initState();
    // The playback sequence; never fails. Also "Retry" and the enrolment panel's access refresh.
    Q_INVOKABLE void retry() { detach(this, initPlayback()); }
    Task<void> initPlayback();
    // Saves the last position, releases everything and restores orientation and system UI.
    void dispose();

    // The player from QML, none awaited: a refusal shows in a snack bar (player_refusal.h).
    Q_INVOKABLE void seek(double seconds);
    Q_INVOKABLE void setVolume(double volume);
    Q_INVOKABLE void playOrPause();
    // A note card's time, whole seconds.
    Q_INVOKABLE void seekToNote(double videoTimestamp);

    // The page's back action: pops the lecture's route.
    Q_INVOKABLE void goBack();
    // The fullscreen page: asks for the immersive mode and the landscape orientations (both awaited
    // together) and back.
    Q_INVOKABLE void enterFullscreen();
    Q_INVOKABLE void exitFullscreen();
    // The enrolment panel's refresh: the entitlements again, then playback or the amber snack bar.
    Q_INVOKABLE void refreshAccess();

    // The address and headers of the online request (token: the "auth_token" entry, or none).
    static QString streamAddress(const VideoItem &video);
    static QMap<QString, QString> streamHeaders(const std::optional<QString> &token);

    // Tests: the progress period in milliseconds (10 000 by default), for states created afterwards.
    static void setProgressPeriodForTesting(int ms);

    void classBegin() override {}
    void componentComplete() override { initState(); }

signals:
    void videoChanged();
    void moduleChanged();
    void offlineOnlyChanged();
    void forceStreamChanged();
    void holdersChanged();
    void playerChanged();
    void playbackStateChanged();
    void isOfflineModeChanged();
    void isLoadingChanged();
    void isLockedChanged();
    void errorMessageChanged();
    void positionChanged();
    void durationChanged();
    void isPlayingChanged();
    void isBufferingChanged();
    void fullscreenChanged();
    void tabIndexChanged();

private:
    // The steps of initPlayback: the flags reset; whether the lecture may open (else its error or
    // the lock shows); the opening online or offline (false: the file has gone, its error shows);
    // the listeners and the lecture's notes and questions.
    void startLoading(const QString &subject, const QString &videoId);
    bool mayOpen(bool downloaded);
    Task<void> openStream(QPointer<MediaPlayer> player);
    Task<bool> openDownloadedFile(QPointer<MediaPlayer> player, QPointer<DownloadManager> downloads, QString subject,
                                  QString videoId);
    void finishOpening(const QString &subject, const QString &videoId);
    // The three subscriptions to the player and the progress timer.
    void setupListeners();
    void removeListeners();
    Task<void> setSixProperties();
    void saveProgress();
    bool hasAccess() const;
    void setLoading(bool on);
    void setLocked(bool on);
    void setError(std::optional<QString> text);
    void stopLoadingWithError(const QString &text);
    // A failure after an await shows only while the page is there.
    void failIfMounted(const QString &text);
    void setOfflineMode(bool on);
    void setPosition(double seconds);
    void setDuration(double seconds);
    void setPlaying(bool on);
    void setBuffering(bool on);
    void updatePlaybackState();
    // Points the download state at this lecture and the page's download manager.
    void followDownload();
    Task<void> askAccess();

    VideoItem m_video;
    ModuleItem m_module;
    bool m_offlineOnly = false;
    bool m_forceStream = false;
    QPointer<AuthProvider> m_auth;
    QPointer<CurriculumProvider> m_curriculum;
    QPointer<DownloadManager> m_downloads;
    QPointer<NotesQaProvider> m_notes;
    QPointer<Navigator> m_navigator;

    QPointer<MediaPlayer> m_player;
    QPointer<VideoController> m_videoController;
    PlaybackState m_playbackState = PlaybackState::Loading;
    bool m_isOfflineMode = false;
    bool m_isLoading = true;
    bool m_isLocked = false;
    std::optional<QString> m_errorMessage;
    double m_position = 0;
    double m_notifiedPosition = 0; // the position last notified
    double m_duration = 0;
    bool m_isPlaying = false;
    bool m_isBuffering = false;
    bool m_fullscreen = false;
    // This lecture's download, following the manager; a child of this state.
    LectureDownloadState *m_downloadState = nullptr;
    int m_tabIndex = 0;
    LectureFormState *m_noteForm = nullptr;
    LectureFormState *m_questionForm = nullptr;
    QMetaObject::Connection m_positionSubscription;
    QMetaObject::Connection m_durationSubscription;
    QMetaObject::Connection m_playingSubscription;
    QTimer *m_progressTimer = nullptr;
    // Listens to the lifecycle channel while the page is mounted.
    LectureSystemChannels m_systemChannels;

    bool m_initialized = false;
    bool m_mounted = false;
};

} // namespace velcarion
