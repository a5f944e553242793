/*
 * Draws a source item's texture in a transform node whose translation is worked out on the render
 * thread, in each frame's preprocess step, from a shared Glide record. The GUI thread writes the
 * glide's start, end, start time and duration under its mutex in setTarget and bumps a generation
 * counter; the node marks that generation settled when it draws a frame at or past the end. An end
 * timer, set to the duration plus a margin, clears gliding and requests one more frame if the
 * settled generation lags. Without frame pacing, a 16 ms timer requests frames while gliding.
 */
#include "widgets/gliding_picture.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTextureProvider>
#include <QSGTransformNode>
#include <QSGTexture>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

namespace velcarion {

namespace {

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Examples: t = 0.25 gives 0.0625, t = 0.5 gives 0.5, and t = 0.75 gives 1 - 0.125 / 2 = 0.9375.
double easeInOutCubic(double t)
{
    return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
}

// The end of the last frame's glide it settled on is reported once it has been drawn.
constexpr int settleMarginMs = 100;

} // namespace

// Written by the GUI thread, read by the render thread as it draws.
struct GlidingPicture::Glide {
    std::mutex mutex;
    QPointF from;
    QPointF to;
    qint64 startNs = 0;
    qint64 durationNs = 0;
    quint64 generation = 0;
    quint64 settledGeneration = 0; // the last glide whose end was drawn

    // Under the lock.
    QPointF at(qint64 now, bool *ended = nullptr) const
    {
        // A zero duration means the glide is already at its end (t = 1). Example: started 100 ms
        // ago with a 500 ms duration gives t = 0.2 and an eased value of 0.032, so 3.2% of the way
        // from from to to.
        const double t = durationNs > 0 ? std::clamp(double(now - startNs) / double(durationNs), 0.0, 1.0) : 1.0;
        if (ended)
            *ended = t >= 1.0;
        const double eased = easeInOutCubic(t);
        return from + (to - from) * eased;
    }
};

namespace {

// Moves its picture as each frame is drawn.
class GlideNode : public QSGTransformNode {
public:
    explicit GlideNode(std::shared_ptr<GlidingPicture::Glide> glide) : m_glide(std::move(glide))
    {
        // UsePreprocess has the renderer call preprocess() before drawing, which is where the
        // position is taken.
        setFlag(UsePreprocess);
    }

    void preprocess() override
    {
        // A layer's picture is drawn again only when asked, by whoever shows it.
        if (picture) {
            // updateTexture() reports whether the layer's texture changed; the image node is then
            // marked dirty so the new content is drawn.
            if (auto *layer = qobject_cast<QSGDynamicTexture *>(picture->texture()); layer && layer->updateTexture())
                picture->markDirty(QSGNode::DirtyMaterial);
        }
        QPointF at;
        {
            std::lock_guard lock(m_glide->mutex);
            bool ended = false;
            at = m_glide->at(nowNs(), &ended);
            // Recording the generation drawn at its end lets glideEnded tell whether the final
            // position reached the screen.
            if (ended)
                m_glide->settledGeneration = m_glide->generation;
        }
        // On whole device pixels: the text stays as sharp as when it is not moving.
        const QPointF snapped(std::round(at.x() * devicePixelRatio) / devicePixelRatio,
                              std::round(at.y() * devicePixelRatio) / devicePixelRatio);
        // The snapping above maps x = 10.3 at a pixel ratio of 2 to 21 / 2 = 10.5. The matrix is
        // set only when it differs, so an unmoved picture leaves the node clean.
        QMatrix4x4 place;
        place.translate(float(snapped.x()), float(snapped.y()));
        if (place != matrix())
            setMatrix(place);
    }

    QSGImageNode *picture = nullptr;
    qreal devicePixelRatio = 1;

private:
    std::shared_ptr<GlidingPicture::Glide> m_glide;
};

} // namespace

GlidingPicture::GlidingPicture(QQuickItem *parent) : QQuickItem(parent), m_glide(std::make_shared<Glide>())
{
    setFlag(ItemHasContents, true);
    m_frameTimer.setInterval(16);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] { update(); });
    m_endTimer.setSingleShot(true);
    connect(&m_endTimer, &QTimer::timeout, this, &GlidingPicture::glideEnded);
}

GlidingPicture::~GlidingPicture()
{
    disconnect(m_textureConnection);
}

void GlidingPicture::setSource(QQuickItem *source)
{
    if (source == m_source)
        return;
    m_source = source;
    disconnect(m_textureConnection);
    // Cleared so updatePaintNode connects to the new source's provider on the next sync.
    m_textureConnection = {};
    update();
    emit sourceChanged();
}

void GlidingPicture::setTarget(QPointF target)
{
    // The first target is always taken, even when it equals the current point.
    if (target == m_target && m_placed)
        return;
    m_target = target;
    // Only a later target on a completed item with a positive duration glides. The first target,
    // one set during creation, or one set with duration 0 jumps.
    const bool glide = m_placed && isComponentComplete() && m_duration > 0;
    m_placed = true;
    {
        std::lock_guard lock(m_glide->mutex);
        const qint64 now = nowNs();
        // A glide starts from the curve's current point, so a new target set mid-glide continues
        // without a jump.
        m_glide->from = glide ? m_glide->at(now) : target;
        m_glide->to = target;
        m_glide->startNs = now;
        m_glide->durationNs = glide ? qint64(m_duration) * 1'000'000 : 0;
        ++m_glide->generation;
    }
    if (glide) {
        setGliding(true);
        // Example: a 500 ms duration ends gliding after 600 ms, which leaves 100 ms for the
        // glide's last frame to be drawn.
        m_endTimer.start(m_duration + settleMarginMs);
    } else {
        setGliding(false);
        m_endTimer.stop();
    }
    followFrames();
    // With frame pacing, frames drawn for the video drive the glide, so no update is requested
    // here; a jump always asks for one frame.
    if (!glide || !m_framePaced)
        update();
    emit targetChanged();
}

void GlidingPicture::setPictureSize(QSizeF size)
{
    if (size == m_pictureSize)
        return;
    m_pictureSize = size;
    update();
    emit pictureSizeChanged();
}

void GlidingPicture::setDuration(int ms)
{
    if (ms == m_duration)
        return;
    // Negative values are stored as 0, which makes later targets jump.
    m_duration = std::max(0, ms);
    emit durationChanged();
}

void GlidingPicture::setFramePaced(bool paced)
{
    if (paced == m_framePaced)
        return;
    m_framePaced = paced;
    followFrames();
    emit framePacedChanged();
}

QPointF GlidingPicture::drawnPosition() const
{
    std::lock_guard lock(m_glide->mutex);
    return m_glide->at(nowNs());
}

void GlidingPicture::setGliding(bool gliding)
{
    if (gliding == m_gliding)
        return;
    m_gliding = gliding;
    emit glidingChanged();
}

void GlidingPicture::glideEnded()
{
    bool drawn = false;
    {
        std::lock_guard lock(m_glide->mutex);
        drawn = m_glide->settledGeneration == m_glide->generation;
    }
    setGliding(false);
    followFrames();
    // The frames stopped before the end was drawn (a paused or stalled video): draw it now.
    if (!drawn)
        update();
}

void GlidingPicture::followFrames()
{
    if (m_gliding && !m_framePaced) {
        if (!m_frameTimer.isActive())
            m_frameTimer.start();
    } else {
        m_frameTimer.stop();
    }
}

void GlidingPicture::componentComplete()
{
    QQuickItem::componentComplete();
    update();
}

void GlidingPicture::releaseResources()
{
    disconnect(m_textureConnection);
    m_textureConnection = {};
}

QSGNode *GlidingPicture::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<GlideNode *>(old);
    QSGTextureProvider *provider = m_source && m_source->isTextureProvider() ? m_source->textureProvider() : nullptr;
    QSGTexture *texture = provider ? provider->texture() : nullptr;
    // Connected once per provider, queued because the provider signals from the render thread; a
    // new texture then schedules another sync.
    if (provider && !m_textureConnection) {
        m_textureConnection = connect(provider, &QSGTextureProvider::textureChanged, this, &QQuickItem::update,
                                      Qt::QueuedConnection);
    }
    // Deleting the node also drops its image-node child, so the picture is rebuilt once a texture
    // and a non-empty size return.
    if (!texture || m_pictureSize.isEmpty()) {
        delete node;
        return nullptr;
    }
    if (!node)
        node = new GlideNode(m_glide);
    node->devicePixelRatio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    if (!node->picture) {
        node->picture = window()->createImageNode();
        // The texture belongs to the provider, so the image node must not delete it.
        node->picture->setOwnsTexture(false);
        node->picture->setFiltering(QSGTexture::Linear);
        node->appendChildNode(node->picture);
    }
    if (node->picture->texture() != texture)
        node->picture->setTexture(texture);
    node->picture->setRect(QRectF(QPointF(0, 0), m_pictureSize));
    // Placed by preprocess(), which the renderer runs for this frame too.
    return node;
}

} // namespace velcarion
