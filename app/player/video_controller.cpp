#include "player/video_controller.h"

#include "engine/channel_names.h"
#include "engine/method_channel.h"

#include <QDebug>
#include <QVariantMap>

namespace velcarion {

struct VideoController::Shared {
    qint64 textureId = -1;
    bool created = false; // the create call has answered (either way)
    bool released = false;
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
        qWarning().noquote() << "[VideoController] No video output:" << shared->error;
    }
    shared->created = true;
    if (shared->released && shared->textureId >= 0) {
        const qint64 id = std::exchange(shared->textureId, -1);
        co_await disposeOutput(id);
        co_return;
    }
    if (shared->textureId >= 0 && shared->pendingSize.isValid()) {
        QVariantMap args;
        args.insert(QString::fromLatin1("textureId"), shared->textureId);
        args.insert(QString::fromLatin1("width"), shared->pendingSize.width());
        args.insert(QString::fromLatin1("height"), shared->pendingSize.height());
        Task<QVariant> resized = channel().invoke(QString::fromLatin1("resize"), args);
    }
    if (controller)
        emit controller->changed();
}

Task<void> releaseOutput(std::shared_ptr<VideoController::Shared> shared)
{
    if (shared->released)
        co_return;
    shared->released = true;
    if (!shared->created)
        co_return; // the create answer disposes it
    const qint64 id = std::exchange(shared->textureId, -1);
    if (id >= 0)
        co_await disposeOutput(id);
}

} // namespace

VideoController::VideoController(MediaPlayer *player, QObject *parent)
    : QObject(parent), m_player(player), m_shared(std::make_shared<Shared>())
{
    if (!player || !player->handle()) {
        m_shared->created = true;
        m_shared->error = player ? player->startError() : QString::fromLatin1("no player");
        return;
    }
    for (const auto &[name, value] : {std::pair{"vo", "libmpv"}, std::pair{"hwdec", "auto"}, std::pair{"vid", "auto"}}) {
        Task<void> set = player->setStringProperty(QString::fromLatin1(name), QString::fromLatin1(value));
    }
    player->setVideoOutput(this);
    Task<void> creating = createOutput(m_shared, this, reinterpret_cast<quintptr>(player->handle()));
}

VideoController::~VideoController()
{
    if (m_player)
        m_player->setVideoOutput(nullptr);
    Task<void> releasing = releaseOutput(m_shared);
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
    Task<QVariant> resized = channel().invoke(QString::fromLatin1("resize"), args);
}

Task<void> VideoController::waitUntilReady()
{
    QPointer<VideoController> self(this);
    std::shared_ptr<Shared> shared = m_shared;
    while (!shared->created)
        co_await awaitSignal(self.data(), &VideoController::changed);
    if (shared->released)
        throw std::runtime_error("The video output has been released");
    if (shared->textureId < 0)
        throw std::runtime_error(("No video output: " + shared->error).toStdString());
}

Task<void> VideoController::release()
{
    Task<void> task = releaseOutput(m_shared);
    emit changed();
    return task;
}

} // namespace velcarion
