#pragma once
// VideoView: shows a VideoController's picture, fitted inside the item (contain) on black. While the
// player plays and the view is visible it keeps the display awake (wakelock option, on by default).
// The frames come from the video-output plugin through the engine's TextureRegistry.

#include "player/video_controller.h"

#include <QPointer>
#include <QQuickItem>
#include <QSGSimpleRectNode>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class VideoView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(velcarion::VideoController *controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(bool wakelock READ wakelock WRITE setWakelock NOTIFY wakelockChanged)

public:
    explicit VideoView(QQuickItem *parent = nullptr);
    ~VideoView() override;

    VideoController *controller() const { return m_controller; }
    void setController(VideoController *controller);
    bool wakelock() const { return m_wakelock; }
    void setWakelock(bool on);

signals:
    void controllerChanged();
    void wakelockChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void followController();
    void reportSize();
    void updateWakelock();
    void showNewFrame();

    QPointer<VideoController> m_controller;
    QMetaObject::Connection m_controllerConnection;
    QMetaObject::Connection m_frameConnection;
    QMetaObject::Connection m_playingConnection;
    qint64 m_textureId = -1;
    qint64 m_paintedTextureId = -1; // render thread, GUI blocked
    QSGSimpleRectNode *m_black = nullptr; // render thread, GUI blocked
    bool m_picturePulledWhileRendering = false; // written by the render thread, GUI blocked
    bool m_wakelock = true;
    bool m_awake = false;
};

} // namespace velcarion
