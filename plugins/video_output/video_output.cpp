#include "plugins/video_output/video_output.h"

#include <QCoreApplication>
#include <QDebug>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRenderNode>
#include <QSGSimpleRectNode>
#include <QSGTexture>
#include <QThread>

#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <dlfcn.h>

#include <atomic>
#include <unordered_map>

namespace velcarion {

bool sceneGraphUsesOpenGL()
{
    // graphicsApi() still says OpenGL when the software adaptation was chosen, so ask for the backend too.
    const QString backend = QQuickWindow::sceneGraphBackend();
    const bool rhi = backend.isEmpty() || backend == QLatin1String("rhi");
    return rhi && QQuickWindow::graphicsApi() == QSGRendererInterface::OpenGL;
}

namespace {

// The render functions of the libmpv that the application has loaded (globally) into the process.
struct MpvRender {
    decltype(&mpv_render_context_create) create = nullptr;
    decltype(&mpv_render_context_set_update_callback) setUpdateCallback = nullptr;
    decltype(&mpv_render_context_update) update = nullptr;
    decltype(&mpv_render_context_render) render = nullptr;
    decltype(&mpv_render_context_free) free = nullptr;
    decltype(&mpv_error_string) errorString = nullptr;
    bool ok() const { return create && setUpdateCallback && update && render && free && errorString; }
};

const MpvRender &mpvRender()
{
    static const MpvRender api = [] {
        MpvRender r;
        auto find = [](const char *name) { return dlsym(RTLD_DEFAULT, name); };
        r.create = reinterpret_cast<decltype(r.create)>(find("mpv_render_context_create"));
        r.setUpdateCallback = reinterpret_cast<decltype(r.setUpdateCallback)>(find("mpv_render_context_set_update_callback"));
        r.update = reinterpret_cast<decltype(r.update)>(find("mpv_render_context_update"));
        r.render = reinterpret_cast<decltype(r.render)>(find("mpv_render_context_render"));
        r.free = reinterpret_cast<decltype(r.free)>(find("mpv_render_context_free"));
        r.errorString = reinterpret_cast<decltype(r.errorString)>(find("mpv_error_string"));
        return r;
    }();
    return api;
}

void *glProcAddress(void *context, const char *name)
{
    return reinterpret_cast<void *>(static_cast<QOpenGLContext *>(context)->getProcAddress(name));
}

// OpenGL when the scene graph runs on it and its contexts share textures with ours.
bool sceneGraphIsSharedOpenGL()
{
    return sceneGraphUsesOpenGL() && QOpenGLContext::globalShareContext();
}

// The software node of one output inside a view: black under the newest frame image, fitted into the
// view's rectangle. An image node, because the software adaptation draws no custom texture nodes.
class ImageFrameNode : public QSGNode {
public:
    explicit ImageFrameNode(QQuickWindow *window) : m_black(new QSGSimpleRectNode()), m_image(window->createImageNode())
    {
        m_black->setColor(Qt::black);
        m_image->setFiltering(QSGTexture::Linear);
        // Both owned by this node from here on.
        appendChildNode(m_black);
        appendChildNode(m_image);
    }
    quint64 serial = 0;

    void show(std::unique_ptr<QSGTexture> texture)
    {
        m_image->setTexture(texture.get());
        // Not every adaptation defaults to the whole texture.
        m_image->setSourceRect(texture ? QRectF(QPointF(0, 0), texture->textureSize()) : QRectF());
        m_texture = std::move(texture);
    }
    // A frame drawn at the size it is shown needs no filtering, which spares software rasterisers.
    void setRects(const QRectF &bounds, const QRectF &picture, qreal devicePixelRatio, QSize frame)
    {
        const QSizeF pixels = picture.size() * devicePixelRatio;
        const bool exact = qAbs(pixels.width() - frame.width()) < 0.5 && qAbs(pixels.height() - frame.height()) < 0.5;
        m_image->setFiltering(exact ? QSGTexture::Nearest : QSGTexture::Linear);
        m_image->setRect(picture);
        m_black->setRect(bounds);
    }

private:
    QSGSimpleRectNode *m_black;
    QSGImageNode *m_image;
    std::unique_ptr<QSGTexture> m_texture;
};

QRectF fitContain(QSize frame, const QRectF &bounds)
{
    if (frame.isEmpty() || bounds.isEmpty())
        return {};
    const qreal scale = qMin(bounds.width() / frame.width(), bounds.height() / frame.height());
    const QSizeF fitted(frame.width() * scale, frame.height() * scale);
    return QRectF(bounds.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
}

// The OpenGL node of one output inside a view: copies the newest frame into the scene's framebuffer
// at the view's place, black where the frame does not reach. A copy rather than a textured quad:
// with a software OpenGL that quad cost about a sixth of the playback's CPU time, while a copy of
// the same size between framebuffers of one layout is a memory copy. Items above the view still draw
// over it: a render node makes the scene graph draw in stacking order.
class BlitFrameNode : public QSGRenderNode {
public:
    explicit BlitFrameNode(std::shared_ptr<VideoOutput::Feed> feed) : m_feed(std::move(feed)) {}
    ~BlitFrameNode() override { releaseResources(); }

    void setFrame(unsigned texture, QSize frame, const QRectF &bounds, qreal devicePixelRatio)
    {
        m_devicePixelRatio = devicePixelRatio;
        m_texture = texture;
        m_frame = frame;
        m_bounds = bounds;
        m_picture = fitContain(frame, bounds);
    }

    RenderingFlags flags() const override { return BoundedRectRendering | OpaqueRendering; }
    QRectF rect() const override { return m_bounds; }
    StateFlags changedStates() const override { return ScissorState | ColorState | RenderTargetState; }

    void releaseResources() override
    {
        // Framebuffer names belong to one context: another one's may name something else.
        QOpenGLContext *context = QOpenGLContext::currentContext();
        if (m_readFramebuffer && context && context == m_readFramebufferContext)
            context->functions()->glDeleteFramebuffers(1, &m_readFramebuffer);
        m_readFramebuffer = 0;
        m_readFramebufferContext = nullptr;
    }

    void render(const RenderState *state) override
    {
        // The newest frame now: a new frame repaints the window without a synchronisation.
        {
            QMutexLocker lock(&m_feed->mutex);
            if (!m_feed->output) {
                m_texture = 0; // stopped: its textures are gone
            } else if (const VideoOutput::Frame frame = m_feed->output->takeNewest(); frame.serial != 0) {
                m_texture = frame.textureId;
                if (frame.size != m_frame) {
                    m_frame = frame.size;
                    m_picture = fitContain(m_frame, m_bounds);
                }
            }
        }
        QOpenGLContext *context = QOpenGLContext::currentContext();
        if (!context || !m_texture || m_frame.isEmpty())
            return;
        QOpenGLExtraFunctions *gl = context->extraFunctions();
        // The target's pixels: the projection maps the target's logical rectangle onto -1..1 (GL's
        // viewport may still hold an earlier size when nothing else was drawn yet).
        const QMatrix4x4 &projection = *state->projectionMatrix();
        const double targetWidth = 2.0 / qAbs(projection(0, 0)) * m_devicePixelRatio;
        const double targetHeight = 2.0 / qAbs(projection(1, 1)) * m_devicePixelRatio;
        // matrix() dangles during render() on this Qt; the transform nodes above give the same.
        QMatrix4x4 toScene;
        for (QSGNode *node = parent(); node; node = node->parent()) {
            if (node->type() == QSGNode::TransformNodeType)
                toScene = static_cast<QSGTransformNode *>(node)->matrix() * toScene;
        }
        const QMatrix4x4 toNdc = projection * toScene;
        // Framebuffer pixels (origin bottom left) of an item point.
        auto toPixels = [&](QPointF point) {
            const QVector3D ndc = toNdc.map(QVector3D(float(point.x()), float(point.y()), 0.0f));
            return QPoint(qRound((ndc.x() + 1.0) * targetWidth / 2.0), qRound((ndc.y() + 1.0) * targetHeight / 2.0));
        };
        const QPoint boundsTopLeft = toPixels(m_bounds.topLeft());
        const QPoint boundsBottomRight = toPixels(m_bounds.bottomRight());
        const QRect bounds = pixelBox(boundsTopLeft, boundsBottomRight);
        QRect visible = bounds;
        if (state->scissorEnabled())
            visible &= state->scissorRect();
        if (visible.isEmpty())
            return;
        const QPoint pictureTopLeft = toPixels(m_picture.topLeft());
        const QPoint pictureBottomRight = toPixels(m_picture.bottomRight());
        const QRect picture = pixelBox(pictureTopLeft, pictureBottomRight);

        if (!picture.contains(visible)) {
            gl->glEnable(GL_SCISSOR_TEST);
            gl->glScissor(visible.x(), visible.y(), visible.width(), visible.height());
            gl->glClearColor(0, 0, 0, 1);
            gl->glClear(GL_COLOR_BUFFER_BIT);
        }
        // Only a copy that is neither clipped, scaled nor flipped stays a memory copy.
        if (visible.contains(picture)) {
            gl->glDisable(GL_SCISSOR_TEST);
        } else {
            gl->glEnable(GL_SCISSOR_TEST);
            gl->glScissor(visible.x(), visible.y(), visible.width(), visible.height());
        }
        GLint previousRead = 0;
        gl->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
        if (m_readFramebuffer && context != m_readFramebufferContext)
            m_readFramebuffer = 0; // the scene graph's context was replaced; the old one took it along
        if (!m_readFramebuffer) {
            gl->glGenFramebuffers(1, &m_readFramebuffer);
            m_readFramebufferContext = context;
        }
        gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
        gl->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
        if (gl->glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
            const bool exact = picture.size() == m_frame;
            // The frame's first row is the picture's top edge, wherever the target puts it.
            gl->glBlitFramebuffer(0, 0, m_frame.width(), m_frame.height(), pictureTopLeft.x(), pictureTopLeft.y(),
                                  pictureBottomRight.x(), pictureBottomRight.y(), GL_COLOR_BUFFER_BIT,
                                  exact ? GL_NEAREST : GL_LINEAR);
        }
        gl->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
    }

private:
    // The pixels between two opposite corners, whichever way up.
    static QRect pixelBox(QPoint a, QPoint b)
    {
        return QRect(qMin(a.x(), b.x()), qMin(a.y(), b.y()), qAbs(a.x() - b.x()), qAbs(a.y() - b.y()));
    }

    std::shared_ptr<VideoOutput::Feed> m_feed;
    unsigned m_texture = 0;
    QSize m_frame;
    QRectF m_bounds;
    QRectF m_picture;
    qreal m_devicePixelRatio = 1;
    GLuint m_readFramebuffer = 0;
    QOpenGLContext *m_readFramebufferContext = nullptr;
};


} // namespace

// Lives on the output's thread: owns the render context and, for OpenGL, the context and framebuffers.
class VideoOutputRenderer : public QObject {
public:
    VideoOutputRenderer(VideoOutput *output, mpv_handle *handle, bool useGl, QOffscreenSurface *surface)
        : m_output(output), m_handle(handle), m_useGl(useGl), m_surface(surface)
    {
    }

    QString start()
    {
        const MpvRender &api = mpvRender();
        if (!api.ok())
            return QStringLiteral("libmpv's render API is not loaded");
        if (!m_handle)
            return QStringLiteral("no player handle");
        int status = -1;
        if (m_useGl) {
            m_context = std::make_unique<QOpenGLContext>();
            m_context->setShareContext(QOpenGLContext::globalShareContext());
            m_context->setFormat(m_surface->format());
            if (!m_context->create() || !m_context->makeCurrent(m_surface))
                return QStringLiteral("no OpenGL context for the video output");
            mpv_opengl_init_params gl{&glProcAddress, m_context.get()};
            mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
                                         {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                         {MPV_RENDER_PARAM_INVALID, nullptr}};
            status = api.create(&m_render, m_handle, params);
        } else {
            mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_SW)},
                                         {MPV_RENDER_PARAM_INVALID, nullptr}};
            status = api.create(&m_render, m_handle, params);
        }
        if (status < 0) {
            m_render = nullptr;
            return QString::fromUtf8(api.errorString(status));
        }
        api.setUpdateCallback(m_render, &VideoOutputRenderer::onUpdate, this);
        return {};
    }

    void stop()
    {
        // libmpv frees its GL objects, and we ours, in the context that made them.
        if (m_context)
            m_context->makeCurrent(m_surface);
        if (m_render) {
            mpvRender().free(m_render);
            m_render = nullptr;
        }
        if (m_context) {
            for (Target &target : m_targets)
                destroy(target);
            m_context->doneCurrent();
            m_context.reset();
        }
    }

    // Any thread (mpv calls it from its own): coalesce into one render call on the output's thread.
    static void onUpdate(void *self) { static_cast<VideoOutputRenderer *>(self)->requestRender(false); }
    void requestRender(bool force)
    {
        if (force)
            m_force = true;
        if (m_queued.exchange(true))
            return;
        QMetaObject::invokeMethod(this, [this] { render(); }, Qt::QueuedConnection);
    }

private:
    void render()
    {
        m_queued = false;
        if (!m_render)
            return;
        const MpvRender &api = mpvRender();
        const bool newFrame = api.update(m_render) & MPV_RENDER_UPDATE_FRAME;
        const bool force = m_force.exchange(false);
        if (!newFrame && !force)
            return;
        const int slot = m_output->acquireFreeSlot();
        if (slot < 0)
            return;
        const QSize size = m_output->size();
        VideoOutput::Frame frame;
        frame.size = size;
        frame.serial = ++m_serial;
        if (m_useGl) {
            m_context->makeCurrent(m_surface);
            Target &target = m_targets[slot];
            if (target.size != size && !create(target, size))
                return;
            mpv_opengl_fbo fbo{static_cast<int>(target.framebuffer), size.width(), size.height(), GL_RGBA8};
            // Top row first, as the window's framebuffer keeps its pixels.
            int flipY = 0;
            mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                         {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                         {MPV_RENDER_PARAM_INVALID, nullptr}};
            api.render(m_render, params);
            // The scene graph reads the texture from its own context: it must be complete first.
            m_context->functions()->glFinish();
            frame.textureId = target.texture;
        } else {
            QImage &image = m_images[slot];
            if (image.size() != size)
                image = QImage(size, QImage::Format_RGB32);
            int dims[2] = {size.width(), size.height()};
            size_t stride = static_cast<size_t>(image.bytesPerLine());
            mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, dims},
                                         {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char *>("bgr0")},
                                         {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                         {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
                                         {MPV_RENDER_PARAM_INVALID, nullptr}};
            api.render(m_render, params);
            frame.image = image;
        }
        m_output->publish(slot, frame);
    }

    // A frame texture and the framebuffer libmpv draws it through (the output's context).
    struct Target {
        GLuint framebuffer = 0;
        GLuint texture = 0;
        QSize size;
    };

    // Stored as BGRA, the window framebuffer's layout, so that showing it is a plain copy.
    bool create(Target &target, QSize size)
    {
        destroy(target);
        QOpenGLFunctions *gl = m_context->functions();
        gl->glGenTextures(1, &target.texture);
        gl->glBindTexture(GL_TEXTURE_2D, target.texture);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size.width(), size.height(), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        gl->glGenFramebuffers(1, &target.framebuffer);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture, 0);
        const bool complete = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        gl->glBindFramebuffer(GL_FRAMEBUFFER, m_context->defaultFramebufferObject());
        if (!complete) {
            qWarning() << "[VideoOutputPlugin] No framebuffer for frames of" << size;
            destroy(target);
            return false;
        }
        target.size = size;
        return true;
    }
    void destroy(Target &target)
    {
        QOpenGLFunctions *gl = m_context->functions();
        if (target.framebuffer)
            gl->glDeleteFramebuffers(1, &target.framebuffer);
        if (target.texture)
            gl->glDeleteTextures(1, &target.texture);
        target = {};
    }

    VideoOutput *m_output;
    mpv_handle *m_handle;
    bool m_useGl;
    QOffscreenSurface *m_surface;
    mpv_render_context *m_render = nullptr;
    std::unique_ptr<QOpenGLContext> m_context;
    std::array<Target, 3> m_targets;
    std::array<QImage, 3> m_images;
    std::atomic_bool m_queued = false;
    std::atomic_bool m_force = false;
    quint64 m_serial = 0;
};

VideoOutput::VideoOutput(mpv_handle *handle, QObject *parent) : TextureSource(parent)
{
    m_feed->output = this;
    m_useGl = sceneGraphIsSharedOpenGL();
    if (m_useGl) {
        // The surface must be made on the GUI thread; the context that draws on it lives on ours.
        m_surface = std::make_unique<QOffscreenSurface>();
        m_surface->setFormat(QOpenGLContext::globalShareContext()->format());
        m_surface->create();
        if (!m_surface->isValid()) {
            m_surface.reset();
            m_useGl = false;
        }
    }
    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("VideoOutput"));
    m_renderer = new VideoOutputRenderer(this, handle, m_useGl, m_surface.get());
    m_renderer->moveToThread(m_thread);
    m_thread->start();
}

void VideoOutput::detachFeed()
{
    QMutexLocker lock(&m_feed->mutex);
    m_feed->output = nullptr;
}

VideoOutput::~VideoOutput()
{
    detachFeed();
    if (m_thread) {
        // Not stopped by its owner: free the render context now, on the output's thread.
        QMetaObject::invokeMethod(m_renderer, [r = m_renderer] { r->stop(); }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
        delete m_renderer;
        delete m_thread;
    }
}

void VideoOutput::start(std::function<void(QString)> done)
{
    QPointer<VideoOutput> self(this);
    QMetaObject::invokeMethod(m_renderer, [self, renderer = m_renderer, done = std::move(done)] {
        QString error = renderer->start();
        if (error.isEmpty())
            renderer->requestRender(true);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, done, error] {
            if (self)
                done(error);
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

void VideoOutput::resize(QSize size)
{
    if (size.isEmpty())
        return;
    {
        QMutexLocker lock(&m_mutex);
        if (m_size == size)
            return;
        m_size = size;
    }
    if (m_renderer)
        m_renderer->requestRender(true);
}

QSize VideoOutput::size() const
{
    QMutexLocker lock(&m_mutex);
    return m_size;
}

void VideoOutput::stop(std::function<void()> done)
{
    if (!m_thread) {
        done();
        return;
    }
    QThread *thread = m_thread;
    VideoOutputRenderer *renderer = m_renderer;
    m_thread = nullptr;
    m_renderer = nullptr;
    detachFeed();
    {
        QMutexLocker lock(&m_mutex);
        m_front = m_ready = m_drawing = -1;
    }
    // The surface may only go after the context that used it is gone.
    QOffscreenSurface *surface = m_surface.release();
    QMetaObject::invokeMethod(renderer, [renderer, thread, surface, done = std::move(done)] {
        renderer->stop();
        QMetaObject::invokeMethod(QCoreApplication::instance(), [renderer, thread, surface, done] {
            thread->quit();
            thread->wait();
            delete renderer;
            delete thread;
            delete surface;
            done();
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

int VideoOutput::acquireFreeSlot()
{
    QMutexLocker lock(&m_mutex);
    for (int slot = 0; slot < 3; ++slot) {
        if (slot != m_front && slot != m_ready) {
            m_drawing = slot;
            return slot;
        }
    }
    return -1;
}

void VideoOutput::publish(int slot, const Frame &frame)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_drawing != slot)
            return; // stopped meanwhile
        m_slots[slot] = frame;
        m_ready = slot;
        m_drawing = -1;
    }
    QMetaObject::invokeMethod(this, [this] { emit frameAvailable(); }, Qt::QueuedConnection);
}

VideoOutput::Frame VideoOutput::takeNewest()
{
    QMutexLocker lock(&m_mutex);
    if (m_ready >= 0) {
        m_front = m_ready;
        m_ready = -1;
    }
    return m_front >= 0 ? m_slots[m_front] : Frame{};
}

QSGNode *VideoOutput::updateNode(QSGNode *old, QQuickWindow *window, const QRectF &rect)
{
    const Frame frame = takeNewest();
    // Nothing to show (not started, or stopped and its textures gone): the view paints black.
    if (frame.serial == 0)
        return nullptr;
    const QRectF picture = fitContain(frame.size, rect);
    if (m_useGl) {
        // GL frames cannot be shown by another scene graph: no picture rather than a bad texture.
        if (window->rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL)
            return nullptr;
        auto *node = old ? static_cast<BlitFrameNode *>(old) : new BlitFrameNode(m_feed);
        node->setFrame(frame.textureId, frame.size, rect, window->effectiveDevicePixelRatio());
        node->markDirty(QSGNode::DirtyMaterial);
        return node;
    }
    auto *node = old ? static_cast<ImageFrameNode *>(old) : new ImageFrameNode(window);
    if (node->serial != frame.serial) {
        node->serial = frame.serial;
        node->show(std::unique_ptr<QSGTexture>(window->createTextureFromImage(frame.image)));
    }
    node->setRects(rect, picture, window->effectiveDevicePixelRatio(), frame.size);
    return node;
}

} // namespace velcarion
