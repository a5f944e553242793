#pragma once
// The lecture screen's state: owns the player and its video controller, decides access and mode,
// opens the stream (bearer header) or the downloaded file, resumes, records the last lecture played,
// follows the player and saves watch progress every 10 s while playing and once on leaving.
//
// QML creates it inside VideoPlayerScreen.qml with the four opener fields set; initState runs when
// the component is complete and dispose when the view (or a test) destroys it.

#include "engine/task.h"
#include "models/module_item.h"
#include "models/video_item.h"

#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velcarion {

class MediaPlayer;
class VideoController;

class VideoPlayerScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_MOC_INCLUDE("player/media_player.h")
    Q_MOC_INCLUDE("player/video_controller.h")

    // Set by the opener before the component completes.
    Q_PROPERTY(velcarion::VideoItem video READ video WRITE setVideo NOTIFY changed)
    Q_PROPERTY(velcarion::ModuleItem module READ module WRITE setModule NOTIFY changed)
    Q_PROPERTY(bool offlineOnly READ offlineOnly WRITE setOfflineOnly NOTIFY changed)
    Q_PROPERTY(bool forceStream READ forceStream WRITE setForceStream NOTIFY changed)

    Q_PROPERTY(velcarion::MediaPlayer *player READ player NOTIFY changed)
    Q_PROPERTY(velcarion::VideoController *videoController READ videoController NOTIFY changed)
    Q_PROPERTY(bool isOfflineMode READ isOfflineMode NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isLocked READ isLocked NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY changed) // "" when none
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(double position READ position NOTIFY changed)
    Q_PROPERTY(double duration READ duration NOTIFY changed)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY changed)
    // The three tabs (Overview, Notes, Doubt Q&A) and the four text fields of the note and question forms.
    Q_PROPERTY(int tabCount READ tabCount CONSTANT)
    Q_PROPERTY(int tabIndex READ tabIndex WRITE setTabIndex NOTIFY changed)
    Q_PROPERTY(QString noteTitle MEMBER m_noteTitle NOTIFY changed)
    Q_PROPERTY(QString noteContent MEMBER m_noteContent NOTIFY changed)
    Q_PROPERTY(QString qaTitle MEMBER m_qaTitle NOTIFY changed)
    Q_PROPERTY(QString qaDescription MEMBER m_qaDescription NOTIFY changed)

public:
    static inline const QString notDownloadedText =
        QStringLiteral("This video is not downloaded yet.\nPlease download it from the Offline Downloads tab to play offline.");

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

    MediaPlayer *player() const { return m_player; }
    VideoController *videoController() const { return m_videoController; }
    bool isOfflineMode() const { return m_isOfflineMode; }
    bool isLoading() const { return m_isLoading; }
    bool isLocked() const { return m_isLocked; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool hasError() const { return m_errorMessage.has_value(); }
    double position() const { return m_position; }
    double duration() const { return m_duration; }
    bool isPlaying() const { return m_isPlaying; }
    int tabCount() const { return 3; }
    int tabIndex() const { return m_tabIndex; }
    void setTabIndex(int index);
    bool isMounted() const { return m_mounted; }
    // Whether the listeners and the progress timer are in place (after a successful open, until dispose).
    bool hasListeners() const { return m_progressTimer != nullptr; }

    // Creates the player, its video controller and the tabs, then starts initPlayback (not awaited).
    void initState();
    // The playback sequence; never fails. Also "Retry" and the enrolment panel's access refresh.
    Q_INVOKABLE void retry() { Task<void> run = initPlayback(); }
    Task<void> initPlayback();
    // Saves the last position, releases everything and restores orientation and system UI.
    void dispose();

    // The address and headers of the online request (token: the "auth_token" entry, or none).
    static QString streamAddress(const VideoItem &video);
    static QMap<QString, QString> streamHeaders(const std::optional<QString> &token);

    // Tests: the progress period in milliseconds (10 000 by default), for states created afterwards.
    static void setProgressPeriodForTesting(int ms);

    void classBegin() override {}
    void componentComplete() override { initState(); }

signals:
    void changed();

private:
    void setupListeners();
    Task<void> setSixProperties();
    void saveProgress();

    VideoItem m_video;
    ModuleItem m_module;
    bool m_offlineOnly = false;
    bool m_forceStream = false;

    QPointer<MediaPlayer> m_player;
    QPointer<VideoController> m_videoController;
    bool m_isOfflineMode = false;
    bool m_isLoading = true;
    bool m_isLocked = false;
    std::optional<QString> m_errorMessage;
    double m_position = 0;
    double m_duration = 0;
    bool m_isPlaying = false;
    int m_tabIndex = 0;
    QString m_noteTitle;
    QString m_noteContent;
    QString m_qaTitle;
    QString m_qaDescription;
    QMetaObject::Connection m_positionSubscription;
    QMetaObject::Connection m_durationSubscription;
    QMetaObject::Connection m_playingSubscription;
    QTimer *m_progressTimer = nullptr;

    bool m_initialized = false;
    bool m_mounted = false;
};

} // namespace velcarion
