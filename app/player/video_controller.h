#pragma once
// The video controller of one player: asks the video-output plugin for an output bound to the
// player's handle (mpv's render API, drawn into the Qt Quick scene by the plugin) and tells views
// which texture to show. The player's open waits until the output exists, because libmpv needs the
// render context before its first load; the player's dispose releases it before the handle goes.
//
// The split: rendering (render contexts, GL or software frames, threads) lives in the plugin; this
// library only knows the output's texture identifier, which VideoView resolves through the
// engine's TextureRegistry.

#include "engine/task.h"
#include "player/media_player.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace velcarion {

class VideoController : public QObject, public VideoOutputLink {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the lecture screen")

    Q_PROPERTY(qint64 textureId READ textureId NOTIFY changed)
    Q_PROPERTY(bool ready READ isReady NOTIFY changed)
    Q_PROPERTY(velcarion::MediaPlayer *player READ player CONSTANT)

public:
    // Binds to player with the defaults: "vo" libmpv, "hwdec" auto, "vid" auto.
    explicit VideoController(MediaPlayer *player, QObject *parent = nullptr);
    ~VideoController() override;

    MediaPlayer *player() const { return m_player; }
    // The output's texture in the engine's TextureRegistry, or -1 (none yet, failed, or released).
    qint64 textureId() const;
    bool isReady() const;
    // Why the output could not be made, or empty.
    QString error() const;

    // The pixel size the picture is rendered at (the view's size); the last call wins.
    void resize(QSize pixels);

    Task<void> waitUntilReady() override;
    Task<void> release() override;

signals:
    void changed();

public:
    struct Shared;

private:
    QPointer<MediaPlayer> m_player;
    std::shared_ptr<Shared> m_shared;
};

} // namespace velcarion
