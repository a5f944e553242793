#include "plugins/video_output/video_output.h"

#include <QCoreApplication>
#include <QDebug>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGSimpleRectNode>
#include <QSGImageNode>
#include <QSGTexture>
#include <QThread>

#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <dlfcn.h>

#include <atomic>
#include <unordered_map>

namespace velcarion {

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
    // graphicsApi() still says OpenGL when the software adaptation was chosen, so ask for the backend too.
    const QString backend = QQuickWindow::sceneGraphBackend();
    const bool rhi = backend.isEmpty() || backend == QLatin1String("rhi");
    return rhi && QQuickWindow::graphicsApi() == QSGRendererInterface::OpenGL && QOpenGLContext::globalShareContext();
}

// The node of one output inside a view: the newest frame, fitted into the view's rectangle. An image
// node of the window's scene graph, because the software adaptation draws no custom texture nodes.
class FrameNode : public QSGNode {
public:
    explicit FrameNode(QQuickWindow *window) : m_image(window->createImageNode())
    {
        m_image->setOwnsTexture(false);
        m_image->setFiltering(QSGTexture::Linear);
        appendChildNode(m_image); // owned by this node from here on
    }
    ~FrameNode() override
    {
        for (auto &entry : m_wrapped)
            delete entry.second;
    }
    quint64 serial = 0;

    // A scene-graph texture over a GL texture of the output's context, made once per texture.
    QSGTexture *wrap(unsigned id, QSize size, QQuickWindow *window)
    {
        auto it = m_wrapped.find(id);
        if (it != m_wrapped.end() && it->second->textureSize() == size)
            return it->second;
        if (it != m_wrapped.end()) {
            m_retired.emplace_back(it->second);
            m_wrapped.erase(it);
        }
        QSGTexture *texture = QNativeInterface::QSGOpenGLTexture::fromNative(id, window, size);
        m_wrapped.emplace(id, texture);
        return texture;
    }
    void showImage(std::unique_ptr<QSGTexture> texture)
    {
        show(texture.get());
        m_owned = std::move(texture);
        m_retired.clear();
    }
    void showWrapped(QSGTexture *texture)
    {
        show(texture);
        m_owned.reset();
        m_retired.clear();
    }
    // A frame drawn at the size it is shown needs no filtering, which spares software rasterisers.
    void setRect(const QRectF &rect, qreal devicePixelRatio, QSize frame)
    {
        const QSizeF pixels = rect.size() * devicePixelRatio;
        const bool exact = qAbs(pixels.width() - frame.width()) < 0.5 && qAbs(pixels.height() - frame.height()) < 0.5;
        m_image->setFiltering(exact ? QSGTexture::Nearest : QSGTexture::Linear);
        m_image->setRect(rect);
    }

private:
    void show(QSGTexture *texture)
    {
        m_image->setTexture(texture);
        // Not every adaptation defaults to the whole texture.
        m_image->setSourceRect(texture ? QRectF(QPointF(0, 0), texture->textureSize()) : QRectF());
    }

    QSGImageNode *m_image;
    std::unordered_map<unsigned, QSGTexture *> m_wrapped;
    std::vector<std::unique_ptr<QSGTexture>> m_retired;
    std::unique_ptr<QSGTexture> m_owned;
};

QRectF fitContain(QSize frame, const QRectF &bounds)
{
    if (frame.isEmpty() || bounds.isEmpty())
        return {};
    const qreal scale = qMin(bounds.width() / frame.width(), bounds.height() / frame.height());
    const QSizeF fitted(frame.width() * scale, frame.height() * scale);
    return QRectF(bounds.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
}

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
        if (m_render) {
            if (m_context)
                m_context->makeCurrent(m_surface);
            mpvRender().free(m_render);
            m_render = nullptr;
        }
        m_framebuffers = {};
        if (m_context) {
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
            auto &fbo = m_framebuffers[slot];
            if (!fbo || fbo->size() != size)
                fbo = std::make_unique<QOpenGLFramebufferObject>(size);
            mpv_opengl_fbo target{static_cast<int>(fbo->handle()), size.width(), size.height(),
                                  static_cast<int>(fbo->format().internalTextureFormat())};
            int flipY = 0;
            mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                         {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                         {MPV_RENDER_PARAM_INVALID, nullptr}};
            api.render(m_render, params);
            // The scene graph samples the texture from its own context: it must be complete first.
            m_context->functions()->glFinish();
            frame.textureId = fbo->texture();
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

    VideoOutput *m_output;
    mpv_handle *m_handle;
    bool m_useGl;
    QOffscreenSurface *m_surface;
    mpv_render_context *m_render = nullptr;
    std::unique_ptr<QOpenGLContext> m_context;
    std::array<std::unique_ptr<QOpenGLFramebufferObject>, 3> m_framebuffers;
    std::array<QImage, 3> m_images;
    std::atomic_bool m_queued = false;
    std::atomic_bool m_force = false;
    quint64 m_serial = 0;
};

VideoOutput::VideoOutput(mpv_handle *handle, QObject *parent) : TextureSource(parent)
{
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

VideoOutput::~VideoOutput()
{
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
    auto *node = static_cast<FrameNode *>(old);
    const Frame frame = takeNewest();
    if (frame.serial == 0)
        return node;
    if (m_useGl && window->rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL) {
        // GL frames cannot be shown by another scene graph: no picture rather than a bad texture.
        return node;
    }
    if (!node) {
        node = new FrameNode(window);
    }
    if (node->serial != frame.serial) {
        node->serial = frame.serial;
        if (m_useGl)
            node->showWrapped(node->wrap(frame.textureId, frame.size, window));
        else
            node->showImage(std::unique_ptr<QSGTexture>(window->createTextureFromImage(frame.image)));
    }
    node->setRect(fitContain(frame.size, rect), window->effectiveDevicePixelRatio(), frame.size);
    return node;
}

} // namespace velcarion
