/*
 * Switches display wake over the wakelock channel without the caller awaiting. toggle detaches the
 * send task onto the application object, so it runs on after toggle returns.
 */
#include "platform/wakelock.h"

#include "core/logging.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"

#include <QDebug>
#include <QVariantMap>

namespace velcarion {

namespace {
Task<void> send(bool enable)
{
    // The catch logs any std::exception here, inside the detached task.
    try {
        QVariantMap args;
        args.insert(QString::fromLatin1("enable"), enable);
        co_await MethodChannel(QString::fromLatin1(channels::wakelock)).invoke(QString::fromLatin1("toggle"), args);
    } catch (const std::exception &e) {
        qCDebug(lcPlayer).noquote() << "[Wakelock] Display wake not switched:" << e.what();
    }
}
} // namespace

void Wakelock::toggle(bool enable)
{
    detach(QCoreApplication::instance(), send(enable));
}

} // namespace velcarion
