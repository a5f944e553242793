/*
 * Keeps the display awake through the ScreenSaver interface on the session bus, with all state in
 * one function-local static. handle records what the application wants and calls apply. apply
 * compares that wish with the cookie held: it sends Inhibit when awake is wanted and no cookie is
 * held, UnInhibit when a cookie is held but not wanted, and nothing while an Inhibit reply is
 * still pending. Inhibit's reply handler stores the cookie and runs apply again, so toggles sent
 * in the meantime settle on the last one. Channel replies never wait for D-Bus.
 */
#include "plugins/wakelock/wakelock_plugin.h"

#include "engine/channel_names.h"
#include "engine/plugin_registry.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QVariantMap>

#include <optional>

namespace velcarion {

namespace {

struct State {
    QString service = QStringLiteral("org.freedesktop.ScreenSaver");
    bool wanted = false;          // what the application asked for last
    bool requestPending = false;  // an Inhibit call is on its way
    std::optional<uint> cookie;   // the inhibition we hold
};

// Created on first use and shared by every call on the channel and by setServiceName.
State &state()
{
    static State s;
    return s;
}

QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(state().service, QStringLiteral("/org/freedesktop/ScreenSaver"),
                                          QStringLiteral("org.freedesktop.ScreenSaver"), method);
}

void apply();

// Only called with a cookie held, which it dereferences. The cookie is cleared before the call
// goes out, so apply at once sees none held. The reply is not watched, and a failed UnInhibit goes
// unnoticed.
void uninhibit()
{
    QDBusMessage message = call(QStringLiteral("UnInhibit"));
    message << *state().cookie;
    state().cookie.reset();
    QDBusConnection::sessionBus().asyncCall(message);
}

void inhibit()
{
    QDBusMessage message = call(QStringLiteral("Inhibit"));
    message << QCoreApplication::applicationName() << QStringLiteral("Playing a lecture");
    state().requestPending = true;
    // The watcher is parented to the application so it exists until the reply comes. The reply
    // handler deletes it.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        state().requestPending = false;
        QDBusPendingReply<uint> reply = *w;
        // On error no cookie is stored and apply is not run again. The wish stays recorded, and
        // the next toggle's apply sends Inhibit anew.
        if (reply.isError()) {
            qWarning().noquote() << "[WakelockPlugin] The display could not be kept awake:" << reply.error().message();
            return;
        }
        state().cookie = reply.value();
        // Example: toggle on sends Inhibit; toggle off arrives before the reply and apply returns
        // early because a request is pending. The reply then stores the cookie, and this apply
        // sees it held but unwanted and sends UnInhibit.
        apply(); // the application may have changed its mind meanwhile
    });
}

void apply()
{
    State &s = state();
    if (s.requestPending)
        return;
    if (s.wanted && !s.cookie)
        inhibit();
    else if (!s.wanted && s.cookie)
        uninhibit();
}

void handle(const QString &method, const QVariant &arguments, const MethodResult &result)
{
    if (method == QLatin1String("isEnabled")) {
        result.success(state().wanted);
        return;
    }
    if (method != QLatin1String("toggle")) {
        result.notImplemented();
        return;
    }
    const bool enable = arguments.toMap().value(QStringLiteral("enable")).toBool();
    state().wanted = enable;
    // The wish is recorded even without a bus, so isEnabled still reports it. Nothing is sent now,
    // and the next toggle with a bus applies the newest wish.
    if (!QDBusConnection::sessionBus().isConnected()) {
        qDebug().noquote() << "[WakelockPlugin] No session bus; display wake" << (enable ? "on" : "off") << "not applied";
        result.success();
        return;
    }
    apply();
    result.success();
}

} // namespace

void WakelockPlugin::registerWithRegistrar(PluginRegistrar *registrar)
{
    registrar->messenger().setHandler(QString::fromLatin1(channels::wakelock), &handle);
}

// call() reads the service name for each message, so this affects only messages sent after it.
void WakelockPlugin::setServiceName(const QString &service) { state().service = service; }

} // namespace velcarion
