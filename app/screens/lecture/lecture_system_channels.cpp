/*
 * Connects the lecture page to the engine's lifecycle and platform channels. listenToLifecycle()
 * installs a handler on the lifecycle channel that pauses the player on "paused" or "detached",
 * then passes every call on to the handler that was there before. stopListeningToLifecycle() puts
 * that handler back, and the destructor does the same. askFullscreen() and restoreNormalWindow()
 * send system UI mode and orientation requests through askPlatform(), which only logs failures.
 */
#include "screens/lecture/lecture_system_channels.h"

#include "core/logging.h"
#include "engine/channel_names.h"
#include "player/media_player.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

namespace velcarion {

namespace {

QVariant orientations(bool landscape)
{
    if (landscape)
        return QStringList{QStringLiteral("landscapeLeft"), QStringLiteral("landscapeRight")};
    return QStringList{QStringLiteral("portraitUp"), QStringLiteral("portraitDown")};
}

QVariant systemUiMode(bool immersive)
{
    // Immersive sticky hides both overlays; edge-to-edge keeps the top and bottom ones.
    if (immersive)
        return QVariantMap{{QStringLiteral("mode"), QStringLiteral("immersiveSticky")},
                           {QStringLiteral("overlays"), QStringList()}};
    return QVariantMap{{QStringLiteral("mode"), QStringLiteral("edgeToEdge")},
                       {QStringLiteral("overlays"), QStringList{QStringLiteral("top"), QStringLiteral("bottom")}}};
}

// Builds a new channel object on each call, named after the platform channel.
MethodChannel platformChannel() { return MethodChannel(QString::fromLatin1(channels::platform)); }

// A platform request nobody waits for; a refusal only reaches the log.
Task<void> askPlatform(QString method, QVariant arguments)
{
    try {
        co_await platformChannel().invoke(method, arguments);
    } catch (const std::exception &e) {
        qCDebug(lcScreens).noquote() << "[VideoPlayerScreen]" << method << "refused:" << e.what();
    }
}

} // namespace

LectureSystemChannels::~LectureSystemChannels() { stopListeningToLifecycle(); }

void LectureSystemChannels::listenToLifecycle(MediaPlayer *player)
{
    const QString channel = QString::fromLatin1(channels::lifecycle);
    // Kept so stopListeningToLifecycle() can reinstall it, and so the new handler can pass calls
    // on to it.
    m_previousHandler = BinaryMessenger::instance().handler(channel);
    // A fresh flag for each listening period, shared by pointer with the handler, so it can be
    // switched off even while a copy of the handler lives on inside a later listener.
    m_listening = std::make_shared<bool>(true);
    BinaryMessenger::instance().setHandler(
        channel, [listening = m_listening, player = QPointer<MediaPlayer>(player), previous = m_previousHandler](
                     const QString &method, const QVariant &arguments, const MethodResult &result) {
            const QString state = arguments.toString();
            if (*listening && method == QLatin1String("stateChanged")
                && (state == QLatin1String("paused") || state == QLatin1String("detached")) && player
                && !player->isDisposed() && player->playing()) {
                // The pause is started detached on the player and not awaited.
                detach(player, player->pause());
            }
            // Every call is passed on, whether it paused or not, so the earlier listener hears
            // every state; with none, the call is answered with success so the sender gets a
            // reply.
            if (previous)
                previous(method, arguments, result);
            else
                result.success();
        });
}

void LectureSystemChannels::stopListeningToLifecycle()
{
    // Returns at once when not listening, so the destructor after an explicit stop does nothing.
    if (!m_listening)
        return;
    *m_listening = false;
    m_listening.reset();
    BinaryMessenger::instance().setHandler(QString::fromLatin1(channels::lifecycle), m_previousHandler);
    m_previousHandler = nullptr;
}

Task<void> LectureSystemChannels::askFullscreen(bool on)
{
    Task<void> systemUi = askPlatform(QStringLiteral("setEnabledSystemUIMode"), systemUiMode(on));
    Task<void> orientation = askPlatform(QStringLiteral("setPreferredOrientations"), orientations(on));
    // askPlatform() catches refusals inside, so the second await always runs even when the first
    // request is refused.
    co_await systemUi;
    co_await orientation;
}

void LectureSystemChannels::restoreNormalWindow()
{
    // Detached on the application object rather than the page, so both requests run even after the
    // page is destroyed.
    detach(QCoreApplication::instance(), askPlatform(QStringLiteral("setPreferredOrientations"), orientations(false)));
    detach(QCoreApplication::instance(), askPlatform(QStringLiteral("setEnabledSystemUIMode"), systemUiMode(false)));
}

} // namespace velcarion
