/*
 * Draws a VideoController's output texture in a Qt Quick item and holds the display wakelock while
 * the player plays and the item is visible. On the GUI thread, the controller's changed signal
 * drives followController, which picks up the texture id, connects to that source's frameAvailable
 * and reports the item's pixel size back. updatePaintNode, run while the GUI thread is blocked,
 * puts either the source's node or a black rectangle under one root. m_awake mirrors the last
 * value passed to Wakelock::toggle.
 */
#include "player/video_view.h"

#include "engine/texture_registry.h"
#include "platform/wakelock.h"

#include <QQuickWindow>
#include <QRunnable>
#include <QThread>
#include <QSGSimpleRectNode>

namespace velcarion {

VideoView::VideoView(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

VideoView::~VideoView()
{
    // m_awake is true only after a toggle(true), so a wakelock still held is released here.
    if (m_awake)
        Wakelock::toggle(false);
}

void VideoView::setController(VideoController *controller)
{
    if (controller == m_controller)
        return;
    // Both connections belong to the previous controller and must not call into this view again.
    disconnect(m_controllerConnection);
    disconnect(m_playingConnection);
    m_controller = controller;
    if (controller) {
        m_controllerConnection = connect(controller, &VideoController::changed, this, &VideoView::followController);
        if (MediaPlayer *player = controller->player())
            m_playingConnection = connect(player, &MediaPlayer::playingChanged, this, &VideoView::updateWakelock);
    }
    // Also runs for a null controller: the id drops to -1 and the view paints black.
    followController();
    emit controllerChanged();
}

void VideoView::setWakelock(bool on)
{
    if (on == m_wakelock)
        return;
    m_wakelock = on;
    updateWakelock();
    emit wakelockChanged();
}

void VideoView::followController()
{
    const qint64 id = m_controller ? m_controller->textureId() : -1;
    // Only a new id rewires frames and resends the size, e.g. -1 becoming 5 once the output is
    // created.
    if (id != m_textureId) {
        disconnect(m_frameConnection);
        m_textureId = id;
        if (TextureSource *source = TextureRegistry::instance().texture(id))
            m_frameConnection = connect(source, &TextureSource::frameAvailable, this, &VideoView::showNewFrame);
        reportSize();
    }
    updateWakelock();
    update();
}

void VideoView::showNewFrame()
{
    // With a render thread of its own and a node that takes the newest frame as it renders, the
    // render thread repaints by itself: the GUI thread is not held for a synchronisation per frame.
    QQuickWindow *shownIn = window();
    // The flag is set by updatePaintNode and is true only when the source's node takes the newest
    // frame and painting runs off the GUI thread.
    if (shownIn && m_picturePulledWhileRendering && isVisible()) {
        QPointer<QQuickWindow> target(shownIn);
        // The window may be gone before the job runs, so the QPointer is checked inside it.
        shownIn->scheduleRenderJob(QRunnable::create([target] {
                                       if (target)
                                           target->update();
                                   }),
                                   QQuickWindow::NoStage);
        return;
    }
    update();
}

void VideoView::reportSize()
{
    if (!m_controller || !window())
        return;
    // E.g. a 400×300 item at ratio 2 asks for 800×600 pixels.
    const qreal ratio = window()->effectiveDevicePixelRatio();
    m_controller->resize(QSize(qRound(width() * ratio), qRound(height() * ratio)));
}

void VideoView::updateWakelock()
{
    const bool awake = m_wakelock && isVisible() && m_controller && m_controller->player() &&
                       m_controller->player()->playing() && !m_controller->player()->isDisposed();
    if (awake == m_awake)
        return;
    m_awake = awake;
    Wakelock::toggle(awake);
}

void VideoView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A move alone changes no size and needs no resize.
    if (newGeometry.size() != oldGeometry.size()) {
        reportSize();
        update();
    }
}

void VideoView::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    // A new window may have another pixel ratio; without a window reportSize returns early.
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        reportSize();
    if (change == ItemVisibleHasChanged || change == ItemSceneChange)
        updateWakelock();
}

QSGNode *VideoView::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    // One child: the source's node, which paints the whole rectangle (black where the picture does
    // not reach), or plain black while there is none.
    QSGNode *root = old;
    if (!root) {
        root = new QSGNode();
        // A null old means the whole tree was discarded, so m_black pointed into deleted nodes.
        m_black = nullptr; // went with the old tree
    }
    // The root's first child is either the picture node or m_black.
    QSGNode *picture = root->firstChild() != m_black ? root->firstChild() : nullptr;
    if (picture && m_paintedTextureId != m_textureId) {
        // A node of another output: never hand it to this one.
        root->removeChildNode(picture);
        delete picture;
        picture = nullptr;
    }
    m_paintedTextureId = m_textureId;
    TextureSource *source = TextureRegistry::instance().texture(m_textureId);
    m_picturePulledWhileRendering = source && source->nodeTakesNewestFrame() && QThread::currentThread() != thread();
    QSGNode *updated = source ? source->updateNode(picture, window(), boundingRect()) : nullptr;
    // The source returned another node, so the one handed in is removed and freed.
    if (picture && updated != picture) {
        root->removeChildNode(picture);
        delete picture;
    }
    if (updated) {
        if (m_black) {
            root->removeChildNode(m_black);
            delete m_black;
            m_black = nullptr;
        }
        if (updated != picture)
            root->appendChildNode(updated);
    } else {
        if (!m_black) {
            m_black = new QSGSimpleRectNode();
            m_black->setColor(Qt::black);
            root->appendChildNode(m_black);
        }
        // Set on each update so the black rectangle follows resizes.
        m_black->setRect(boundingRect());
    }
    return root;
}

} // namespace velcarion
