#pragma once
// One libmpv player (one mpv handle) for the UI thread.
//
// libmpv is opened at run time (MpvLibrary); nothing here links it. Property changes are observed and
// drained on the UI thread: mpv's wakeup callback only queues a drain call, so every stream signal
// below is emitted on the UI thread, one event after another.
//
// Operations return tasks: they fail with the libmpv error text, and every one of them fails once
// the player has been disposed (or when libmpv could not be started). A load that libmpv gives up on
// after open() has completed (a refused stream, an unreadable file) is reported by loadFailed.
//
// The handle reads no user configuration, runs no scripts or external programs and has no input
// bindings: lecture addresses (and their bearer header) stay inside this process.

#include "engine/task.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>

struct mpv_handle;
struct mpv_event_end_file;
struct mpv_event_property;

namespace velcarion {

// The video output of a player (implemented by VideoController): open waits until it is ready,
// dispose releases it before the handle is destroyed.
class VideoOutputLink {
public:
    virtual ~VideoOutputLink() = default;
    virtual Task<void> waitUntilReady() = 0;
    // Must not use the link object after its first suspension: the owner may be gone by then.
    virtual Task<void> release() = 0;
};

class MediaPlayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the lecture screen")

    Q_PROPERTY(double position READ position NOTIFY positionChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(bool buffering READ buffering NOTIFY bufferingChanged)
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(double rate READ rate NOTIFY rateChanged)
    Q_PROPERTY(bool disposed READ isDisposed NOTIFY disposedChanged)

public:
    // Creates and initialises the handle with the player's defaults (nothing loaded, paused,
    // TLS certificates verified, no video output until a VideoController binds one).
    explicit MediaPlayer(QObject *parent = nullptr);
    ~MediaPlayer() override;

    // mpv_set_property_string.
    Task<void> setStringProperty(QString name, QString value);
    // Stops and drops what was loaded, makes address the only playlist entry and plays it. headers
    // (name -> value) become "http-header-fields" for this load; none clears earlier ones. Completes
    // once the load has been handed to libmpv, after the video output is ready.
    Task<void> open(QString address, QMap<QString, QString> headers = {});
    // Absolute seek, in seconds. Right after an open it applies as soon as libmpv has loaded the file.
    Task<void> seek(double seconds);
    Task<void> pause();
    Q_INVOKABLE void playOrPause();
    Task<void> setVolume(double volume);
    Task<void> setRate(double rate);
    // Stops, releases the video output and destroys the handle; completes when the handle is gone.
    // The player refuses every later call. Safe to call twice.
    Task<void> dispose();

    // The last values the streams delivered (volume and rate read from libmpv when still unknown).
    // Position and duration are those of the file opened last: 0 from open() until libmpv has
    // loaded it, and kept (not 0) once it has ended. Playing is false once the file has ended or
    // failed, whatever "pause" says.
    double position() const { return m_position; }
    double duration() const { return m_duration; }
    bool playing() const { return m_playing; }
    bool buffering() const { return m_buffering; }
    double volume() const;
    double rate() const;
    bool isDisposed() const { return m_disposed; }

    // The libmpv handle (nullptr once disposed or when libmpv could not be started).
    mpv_handle *handle() const { return m_handle; }
    // Set by the VideoController bound to this player; not owned.
    void setVideoOutput(VideoOutputLink *output) { m_output = output; }

    // Why the handle could not be created, or empty.
    QString startError() const { return m_startError; }

signals:
    void positionChanged(double seconds);
    void durationChanged(double seconds);
    void playingChanged(bool playing);
    void bufferingChanged(bool buffering);
    void volumeChanged(double volume);
    void rateChanged(double rate);
    void disposedChanged();
    // The file opened last could not be played; message is the text to show.
    void loadFailed(const QString &message);

private:
    void ensureUsable() const;
    void command(std::initializer_list<QByteArray> args);
    void setFlag(const char *name, bool value);
    void setDouble(const char *name, double value);
    void scheduleDrain();
    void drainEvents();
    // An END_FILE event: the end of the file opened last, a playlist it led to, or a replaced file.
    void onFileEnded(const mpv_event_end_file &end);
    // A change of one of the observed properties (id: the Observed number it was observed under).
    void onPropertyChanged(uint64_t id, const mpv_event_property &property);
    void updateBuffering();
    void updatePlaying();
    void setTimes(std::optional<double> position, std::optional<double> duration);
    void onFileLoaded();
    void applyPendingSeek();
    static void onWakeup(void *self);

    mpv_handle *m_handle = nullptr;
    VideoOutputLink *m_output = nullptr;
    QString m_startError;
    bool m_disposed = false;
    std::shared_ptr<std::atomic_bool> m_drainQueued;

    double m_position = 0;
    double m_duration = 0;
    bool m_playing = false;
    bool m_buffering = false;
    double m_volume = -1;
    double m_rate = -1;
    bool m_pausedForCache = false;
    bool m_coreIdle = true;
    bool m_paused = true;
    bool m_eofReached = false;
    // The playlist entry of the last open, and the entry libmpv started last: events of earlier
    // entries (the file an open replaced) are not ours.
    int64_t m_loadEntry = -1;
    int64_t m_startedEntry = -1;
    // From an open until that file has ended.
    bool m_fileActive = false;
    // From an open until libmpv has loaded that file: seeks wait for it (libmpv refuses them
    // earlier), and position and duration events still belong to the file before.
    bool m_awaitingLoad = false;
    std::optional<double> m_pendingSeek;
    bool m_loadIsStream = false;
};

} // namespace velcarion
