#pragma once
// Named, asynchronous method calls between the application library and the native plugins.
// Arguments and results are QVariant values (maps are copied on the way). A call to a channel
// without a handler, or to a method its handler does not know, fails for the caller.

#include "task.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <stdexcept>

namespace velcarion {

// The failure a method-channel call raises: a plugin's error answer or a missing implementation.
class PlatformException : public std::runtime_error {
public:
    PlatformException(QString code, QString message, QVariant details = {});
    QString code;
    QString message;
    QVariant details;
};

class MissingPluginException : public std::runtime_error {
public:
    explicit MissingPluginException(const QString &message);
};

// The one answer a handler gives to a call: success, error or not-implemented, exactly once.
// Further answers are ignored. It may be answered later (asynchronous plugins).
class MethodResult {
public:
    using Reply = std::function<void(std::exception_ptr failure, QVariant value)>;
    explicit MethodResult(Reply reply);
    void success(const QVariant &value = {}) const;
    void error(const QString &code, const QString &message = {}, const QVariant &details = {}) const;
    void notImplemented() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

using MethodCallHandler = std::function<void(const QString &method, const QVariant &arguments, const MethodResult &result)>;

// The process-wide messenger: channel name -> handler. Plugins and tests install handlers here;
// installing a handler replaces the previous one for that name, nullptr removes it.
class BinaryMessenger {
public:
    static BinaryMessenger &instance();
    void setHandler(const QString &channel, MethodCallHandler handler);
    bool hasHandler(const QString &channel) const;
    // The handler installed for channel (empty when none), e.g. to wrap it.
    MethodCallHandler handler(const QString &channel) const;
    // Delivers the call to the handler in a later turn of the event loop.
    void send(const QString &channel, const QString &method, const QVariant &arguments, MethodResult::Reply reply);

private:
    QHash<QString, MethodCallHandler> m_handlers;
};

class MethodChannel {
public:
    explicit MethodChannel(QString name);
    const QString &name() const { return m_name; }

    // Completes with the handler's value, or raises PlatformException / MissingPluginException.
    Task<QVariant> invoke(const QString &method, const QVariant &arguments = {}) const;

    void setMethodCallHandler(MethodCallHandler handler) const;

private:
    QString m_name;
};

} // namespace velcarion
