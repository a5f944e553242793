#pragma once
// GlidingPicture: draws the picture of a texture provider (a ShaderEffectSource) at a place that
// glides to each new target over a fixed time along an ease-in-out cubic curve.
//
// The glide is applied on the render thread as each frame is drawn, not by the GUI thread: over a
// playing video the window already draws a frame for every video frame, so the glide costs no frame
// of its own. With framePaced false (nothing else draws) the item asks for frames itself while it
// glides.

#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace velcarion {

class GlidingPicture : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    // An item that is a texture provider (ShaderEffectSource, or an item with a layer).
    Q_PROPERTY(QQuickItem *source READ source WRITE setSource NOTIFY sourceChanged FINAL)
    // Where the picture's top-left corner goes, in this item's coordinates. The first values are
    // taken at once; later ones start a glide from where the picture is drawn now.
    Q_PROPERTY(QPointF target READ target WRITE setTarget NOTIFY targetChanged FINAL)
    // The size the picture is drawn at.
    Q_PROPERTY(QSizeF pictureSize READ pictureSize WRITE setPictureSize NOTIFY pictureSizeChanged FINAL)
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged FINAL)
    // The window draws frames anyway (a playing video under the picture).
    Q_PROPERTY(bool framePaced READ framePaced WRITE setFramePaced NOTIFY framePacedChanged FINAL)
    // From a new target until the glide's time is over.
    Q_PROPERTY(bool gliding READ gliding NOTIFY glidingChanged FINAL)

public:
    explicit GlidingPicture(QQuickItem *parent = nullptr);
    ~GlidingPicture() override;

    QQuickItem *source() const { return m_source; }
    void setSource(QQuickItem *source);
    QPointF target() const { return m_target; }
    void setTarget(QPointF target);
    QSizeF pictureSize() const { return m_pictureSize; }
    void setPictureSize(QSizeF size);
    int duration() const { return m_duration; }
    void setDuration(int ms);
    bool framePaced() const { return m_framePaced; }
    void setFramePaced(bool paced);
    bool gliding() const { return m_gliding; }

    // Where the picture is drawn at this moment (the glide's curve at the current time).
    Q_INVOKABLE QPointF drawnPosition() const;

    struct Glide;

signals:
    void sourceChanged();
    void targetChanged();
    void pictureSizeChanged();
    void durationChanged();
    void framePacedChanged();
    void glidingChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void componentComplete() override;
    void releaseResources() override;

private:
    void setGliding(bool gliding);
    void glideEnded();
    void followFrames();

    QPointer<QQuickItem> m_source;
    QPointF m_target;
    QSizeF m_pictureSize;
    int m_duration = 500;
    bool m_framePaced = false;
    bool m_gliding = false;
    bool m_placed = false; // a first target was taken
    std::shared_ptr<Glide> m_glide; // shared with the render thread's node
    QTimer m_frameTimer; // asks for frames while gliding without frame pacing
    QTimer m_endTimer;
    QMetaObject::Connection m_textureConnection;
};

} // namespace velcarion
