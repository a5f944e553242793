/*
 * Carries a call from MethodChannel::invoke through the process-wide BinaryMessenger to the
 * handler installed under the channel name, and carries the handler's answer back to the awaiting
 * coroutine. send delivers the call in a later event-loop turn. MethodResult lets only the first
 * answer reach the reply. CallState keeps that answer for the awaiter, whichever comes first: the
 * answer or the suspension.
 */
#include "method_channel.h"

namespace velcarion {

PlatformException::PlatformException(QString code_, QString message_, QVariant details_)
    : std::runtime_error(QStringLiteral("PlatformException(%1, %2)").arg(code_, message_).toStdString()),
      code(std::move(code_)), message(std::move(message_)), details(std::move(details_))
{
}

MissingPluginException::MissingPluginException(const QString &message)
    : std::runtime_error(QStringLiteral("MissingPluginException(%1)").arg(message).toStdString())
{
}

// Shared by every copy of a MethodResult, so an answer given through any copy counts for all of
// them.
struct MethodResult::Shared {
    Reply reply;
    bool answered = false;
    void answer(std::exception_ptr failure, QVariant value)
    {
        // A second success, error or notImplemented stops here, so the reply runs at most once.
        if (answered)
            return;
        answered = true;
        // The reply is moved out before it runs, so what it captured is freed when this returns,
        // even while copies of the result live on.
        auto r = std::move(reply);
        r(std::move(failure), std::move(value));
    }
};

MethodResult::MethodResult(Reply reply) : m_shared(std::make_shared<Shared>())
{
    m_shared->reply = std::move(reply);
}

void MethodResult::success(const QVariant &value) const { m_shared->answer(nullptr, value); }

void MethodResult::error(const QString &code, const QString &message, const QVariant &details) const
{
    m_shared->answer(std::make_exception_ptr(PlatformException(code, message, details)), {});
}

void MethodResult::notImplemented() const
{
    m_shared->answer(std::make_exception_ptr(MissingPluginException(QStringLiteral("method not implemented"))), {});
}

BinaryMessenger &BinaryMessenger::instance()
{
    static BinaryMessenger messenger;
    return messenger;
}

void BinaryMessenger::setHandler(const QString &channel, MethodCallHandler handler)
{
    // An empty handler removes the channel, so hasHandler turns false and later calls fail as
    // missing.
    if (handler)
        m_handlers.insert(channel, std::move(handler));
    else
        m_handlers.remove(channel);
}

bool BinaryMessenger::hasHandler(const QString &channel) const { return m_handlers.contains(channel); }

MethodCallHandler BinaryMessenger::handler(const QString &channel) const { return m_handlers.value(channel); }

void BinaryMessenger::send(const QString &channel, const QString &method, const QVariant &arguments,
                           MethodResult::Reply reply)
{
    // Queued on the application object, so a handler never runs inside send itself, even when it
    // answers at once.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, channel, method, arguments, reply = std::move(reply)]() mutable {
            // The handler is looked up at delivery, not at send, so one installed or removed in
            // between decides the outcome.
            auto it = m_handlers.constFind(channel);
            if (it == m_handlers.constEnd()) {
                reply(std::make_exception_ptr(MissingPluginException(
                          QStringLiteral("No implementation found for method %1 on channel %2").arg(method, channel))),
                      {});
                return;
            }
            MethodCallHandler handler = *it; // a copy: the handler may replace itself while running
            MethodResult result(std::move(reply));
            try {
                handler(method, arguments, result);
            } catch (...) {
                // A handler that throws gives an error answer with code "error" and the
                // exception's text; if it had already answered, this is ignored.
                result.error(QStringLiteral("error"), errorText(std::current_exception()));
            }
        },
        Qt::QueuedConnection);
}

MethodChannel::MethodChannel(QString name) : m_name(std::move(name)) {}

namespace {
struct CallState {
    std::exception_ptr failure;
    QVariant value;
    bool done = false;
    std::coroutine_handle<> waiter;
};

struct CallAwaiter {
    std::shared_ptr<CallState> state;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        state->waiter = h;
        // When the answer is already in, the coroutine still resumes in a later turn rather than
        // inside this call.
        if (state->done)
            resumeLater(h);
    }
    QVariant await_resume()
    {
        // The failure the reply stored is rethrown in the awaiting coroutine, as PlatformException
        // or MissingPluginException.
        if (state->failure)
            std::rethrow_exception(state->failure);
        return std::move(state->value);
    }
};
} // namespace

Task<QVariant> MethodChannel::invoke(const QString &method, const QVariant &arguments) const
{
    auto state = std::make_shared<CallState>();
    BinaryMessenger::instance().send(m_name, method, arguments, [state](std::exception_ptr failure, QVariant value) {
        state->failure = std::move(failure);
        state->value = std::move(value);
        state->done = true;
        if (state->waiter)
            resumeLater(state->waiter);
    });
    // A named awaiter: GCC 12 destroys an awaiter temporary inside co_return twice.
    CallAwaiter awaiter{state};
    QVariant answer = co_await awaiter;
    co_return answer;
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const
{
    BinaryMessenger::instance().setHandler(m_name, std::move(handler));
}

} // namespace velcarion
