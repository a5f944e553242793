#include "player/video_controller.h"

#include "core/logging.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"

#include <QDebug>
#include <QVariantMap>

#include <coroutine>
#include <vector>

namespace velcarion {

namespace {
// Opens once; every coroutine waiting on it resumes in a later turn of the event loop.
class Gate {
public:
    bool isOpen() const { return m_open; }
    void open()
    {
        m_open = true;
        for (std::coroutine_handle<> waiter : std::exchange(m_waiters, {}))
            resumeLater(waiter);
    }
    auto wait()
    {
        struct Awaiter {
            Gate *gate;
            bool await_ready() const noexcept { return gate->m_open; }
            void await_suspend(std::coroutine_handle<> h) { gate->m_waiters.push_back(h); }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

private:
    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};
} // namespace

struct VideoController::Shared {
    qint64 textureId = -1;
    bool created = false; // the create call has answered (either way)
    Gate createAnswered;
    bool released = false;
    Gate outputGone; // the output is disposed (or never existed) after a release
    QString error;
    QSize pendingSize;
};

namespace {

MethodChannel channel() { return MethodChannel(QString::fromLatin1(channels::videoOutput)); }

Task<void> disposeOutput(qint64 id)
{
    QVariantMap args;
    args.insert(QString::fromLatin1("textureId"), id);
    co_await channel().invoke(QString::fromLatin1("dispose"), args);
}

Task<void> createOutput(std::shared_ptr<VideoController::Shared> shared, QPointer<VideoController> controller, quint64 handle)
{
    try {
        QVariantMap args;
        args.insert(QString::fromLatin1("handle"), handle);
        const QVariantMap reply = (co_await channel().invoke(QString::fromLatin1("create"), args)).toMap();
        shared->textureId = reply.value(QString::fromLatin1("textureId")).toLongLong();
    } catch (const std::exception &e) {
        shared->error = QString::fromUtf8(e.what());
        qCWarning(lcPlayer).noquote() << "[VideoController] No video output:" << shared->error;
    }
    shared->created = true;
    shared->createAnswered.open();
    if (shared->released)
        co_return; // the release waiting for this answer disposes the output
    if (shared->textureId >= 0 && shared->pendingSize.isValid()) {
        QVariantMap args;
        args.insert(QString::fromLatin1("textureId"), shared->textureId);
        args.insert(QString::fromLatin1("width"), shared->pendingSize.width());
        args.insert(QString::fromLatin1("height"), shared->pendingSize.height());
        detach(QCoreApplication::instance(), channel().invoke(QString::fromLatin1("resize"), args));
    }
    if (controller)
        emit controller->changed();
}

Task<void> releaseOutput(std::shared_ptr<VideoController::Shared> shared)
{
    if (shared->released) {
        co_await shared->outputGone.wait();
        co_return;
    }
    shared->released = true;
    // A render context being made must be freed too before the player may destroy its handle.
    co_await shared->createAnswered.wait();
    const qint64 id = std::exchange(shared->textureId, -1);
    if (id >= 0) {
        try {
            co_await disposeOutput(id);
        } catch (const std::exception &e) {
            qCWarning(lcPlayer).noquote() << "[VideoController] Disposing the video output failed:" << e.what();
        }
    }
    shared->outputGone.open();
}

// Left with the player when its controller goes first: the player's dispose still waits for the
// output to be gone before it destroys the handle.
class OrphanedOutput : public QObject, public VideoOutputLink {
public:
    OrphanedOutput(std::shared_ptr<VideoController::Shared> shared, QObject *player)
        : QObject(player), m_shared(std::move(shared))
    {
    }
    Task<void> waitUntilReady() override
    {
        throw std::runtime_error("The video output has been released");
        co_return;
    }
    Task<void> release() override { return releaseOutput(m_shared); }

private:
    std::shared_ptr<VideoController::Shared> m_shared;
};

} // namespace

VideoController::VideoController(MediaPlayer *player, QObject *parent)
    : QObject(parent), m_player(player), m_shared(std::make_shared<Shared>())
{
    if (!player || !player->handle()) {
        m_shared->created = true;
        m_shared->createAnswered.open();
        m_shared->error = player ? player->startError() : QString::fromLatin1("no player");
        return;
    }
    for (const auto &[name, value] : {std::pair{"vo", "libmpv"}, std::pair{"hwdec", "auto"}, std::pair{"vid", "auto"}}) {
        detach(player, player->setStringProperty(QString::fromLatin1(name), QString::fromLatin1(value)));
    }
    player->setVideoOutput(this);
    // Bound to the application, not to this controller: a release (also the one when this controller
    // goes) waits for the output's answer before the player may destroy its handle.
    detach(QCoreApplication::instance(), createOutput(m_shared, this, reinterpret_cast<quintptr>(player->handle())));
}

VideoController::~VideoController()
{
    detach(QCoreApplication::instance(), releaseOutput(m_shared));
    if (m_player && !m_player->isDisposed())
        m_player->setVideoOutput(new OrphanedOutput(m_shared, m_player.data()));
}

qint64 VideoController::textureId() const { return m_shared->released ? -1 : m_shared->textureId; }

bool VideoController::isReady() const { return textureId() >= 0; }

QString VideoController::error() const { return m_shared->error; }

void VideoController::resize(QSize pixels)
{
    if (pixels.isEmpty() || m_shared->released)
        return;
    m_shared->pendingSize = pixels;
    if (m_shared->textureId < 0)
        return;
    const QVariantMap args{{QString::fromLatin1("textureId"), m_shared->textureId},
                           {QString::fromLatin1("width"), pixels.width()},
                           {QString::fromLatin1("height"), pixels.height()}};
    detach(this, channel().invoke(QString::fromLatin1("resize"), args));
}

namespace {
// Not a member coroutine, so not bound to the controller: a change (a release) may wake it after the
// controller went, and the next wait then sees it gone and says so.
Task<void> waitForOutput(QPointer<VideoController> controller, std::shared_ptr<VideoController::Shared> shared)
{
    while (!shared->created)
        co_await awaitSignal(controller.data(), &VideoController::changed);
    if (shared->released)
        throw std::runtime_error("The video output has been released");
    if (shared->textureId < 0)
        throw std::runtime_error(("No video output: " + shared->error).toStdString());
}
} // namespace

Task<void> VideoController::waitUntilReady() { return waitForOutput(this, m_shared); }

Task<void> VideoController::release()
{
    Task<void> task = releaseOutput(m_shared);
    emit changed();
    return task;
}

} // namespace velcarion
