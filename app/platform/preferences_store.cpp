/*
 * Each PreferencesStore call becomes one method call on the preferences channel, through a fresh
 * MethodChannel and an argument map started by keyArgs. Answers come back as QVariant and are
 * narrowed to text before they reach the caller.
 */
#include "platform/preferences_store.h"

#include "engine/channel_names.h"
#include "engine/method_channel.h"

#include <QVariantMap>

namespace velcarion {

namespace {
MethodChannel channel() { return MethodChannel(QString::fromLatin1(channels::preferences)); }

// Built outside the coroutines: GCC mishandles braced string literals inside them.
QVariantMap keyArgs(const QString &name, const QString &value)
{
    QVariantMap map;
    map.insert(name, value);
    return map;
}
} // namespace

Task<QMap<QString, QString>> PreferencesStore::getAll(QString prefix)
{
    const QVariant answer = co_await channel().invoke(QStringLiteral("getAll"), keyArgs(QStringLiteral("prefix"), prefix));
    QMap<QString, QString> entries;
    const QVariantMap map = answer.toMap();
    // Only string-valued entries survive: an answer map {"a": "x", "b": 3} gives {"a": "x"}.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // The store holds texts only; anything else is not one of our entries.
        if (it.value().typeId() == QMetaType::QString)
            entries.insert(it.key(), it.value().toString());
    }
    co_return entries;
}

Task<std::optional<QString>> PreferencesStore::getString(QString key)
{
    const QVariant answer = co_await channel().invoke(QStringLiteral("getString"), keyArgs(QStringLiteral("key"), key));
    // Any answer that is not text, such as a number, gives nothing rather than its conversion to a
    // string.
    if (answer.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return answer.toString();
}

Task<void> PreferencesStore::setString(QString key, QString value)
{
    // The value joins the key in the same map, so the native side receives both in one call.
    QVariantMap args = keyArgs(QStringLiteral("key"), key);
    args.insert(QStringLiteral("value"), value);
    co_await channel().invoke(QStringLiteral("setString"), args);
}

Task<void> PreferencesStore::remove(QString key)
{
    co_await channel().invoke(QStringLiteral("remove"), keyArgs(QStringLiteral("key"), key));
}

} // namespace velcarion
