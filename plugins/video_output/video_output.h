#pragma once
// One video output: the picture of one mpv handle, rendered with mpv's render API on a thread of
// its own and shown by whichever view item asks the texture registry for it.
//
// OpenGL when the scene graph runs on OpenGL and contexts are shared with it: mpv draws into
// framebuffer textures of the output's own context, and the view's node copies the newest one into
// the scene's framebuffer at the view's place (no extra drawing pass, which a software OpenGL pays
// for in CPU). Otherwise the software render API draws bgr0 into images that become scene-graph
// textures.
// Either way the render context exists as soon as the output has started, before anything is
// loaded, and it is freed on the output's thread before the player destroys its handle.

#include "engine/texture_registry.h"

#include <QImage>
#include <QMutex>
#include <QSize>

#include <array>
#include <functional>
#include <memory>

struct mpv_handle;
class QOffscreenSurface;
class QThread;

namespace velcarion {

class VideoOutputRenderer;

// Whether windows' scene graphs draw with OpenGL (not the software adaptation).
bool sceneGraphUsesOpenGL();

class VideoOutput : public TextureSource {
    Q_OBJECT
public:
    // One frame ready to show: a GL texture of the output's context, or an image.
    struct Frame {
        quint64 serial = 0;
        QSize size;
        unsigned textureId = 0;
        QImage image;
    };

    explicit VideoOutput(mpv_handle *handle, QObject *parent = nullptr);
    ~VideoOutput() override;

    // Creates the render context on the output's thread; done(error) on the GUI thread, error empty on success.
    void start(std::function<void(QString error)> done);
    // The size frames are rendered at (device pixels); the picture keeps its aspect inside it.
    void resize(QSize size);
    QSize size() const;
    // Frees the render context on the output's thread; done() on the GUI thread afterwards.
    void stop(std::function<void()> done);
    bool usesOpenGL() const { return m_useGl; }

    QSGNode *updateNode(QSGNode *old, QQuickWindow *window, const QRectF &rect) override;
    bool nodeTakesNewestFrame() const override { return m_useGl; }

    // What an OpenGL node reaches the output through: nothing once the output has stopped.
    struct Feed {
        QMutex mutex;
        VideoOutput *output = nullptr;
    };

    // The renderer's side of the frame exchange (any thread).
    int acquireFreeSlot();
    void publish(int slot, const Frame &frame);

    // The scene graph's side: the newest finished frame, or the one shown already.
    Frame takeNewest();

private:
    void detachFeed();

    bool m_useGl = false;
    QThread *m_thread = nullptr;
    VideoOutputRenderer *m_renderer = nullptr;
    std::unique_ptr<QOffscreenSurface> m_surface;

    // Three slots: the one the scene graph shows, the newest finished one, and one being drawn.
    mutable QMutex m_mutex;
    std::array<Frame, 3> m_slots;
    int m_front = -1;
    int m_ready = -1;
    int m_drawing = -1;
    QSize m_size{16, 16};
    std::shared_ptr<Feed> m_feed = std::make_shared<Feed>();
};

} // namespace velcarion
