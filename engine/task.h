#pragma once
// Eagerly started coroutine tasks on the Qt event loop.
//
// Calling a function that returns Task<T> runs it up to its first suspension. co_await on a task
// waits for it and rethrows its failure. A task that nobody awaits runs to its end on its own;
// a failure escaping it is logged, never rethrown. Every awaiter here resumes its coroutine from the
// event loop in a later turn, never from inside the call that completed it.
//
// Nothing resumes into a destroyed object: a member coroutine of a QObject is bound to its object,
// and one started through detach to its owner as well; once that object is destroyed the coroutine
// is never resumed again (its frame is freed, whoever awaits it gets TaskCancelled), whether it was
// detached or is awaited by another task.

#include <QCoreApplication>
#include <QDebug>
#include <QFuture>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <concepts>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

class QQuickWindow;

namespace velcarion {

// Schedules h.resume() on the application's event loop (a later turn).
inline void resumeLater(std::coroutine_handle<> h)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
}

// The text form of a failure, as shown to users and written to the log.
QString errorText(const std::exception_ptr &error);

// Logs a failure that escaped a task nobody awaited.
void logUnobservedFailure(const std::exception_ptr &error);

// What an awaiter of a task sees when that task was ended because the object it was bound to
// (detach, whileAlive) was destroyed while it waited. Never logged.
class TaskCancelled : public std::runtime_error {
public:
    TaskCancelled() : std::runtime_error("The object the task was bound to is gone") {}
};

namespace detail {

template <typename T>
struct TaskState;

// co_await whileAlive(context, awaitable) before a Task promise has transformed it.
template <typename A>
struct WhileAlive {
    QPointer<const QObject> context;
    A awaitable;
};
template <typename X>
struct IsWhileAlive : std::false_type {};
template <typename A>
struct IsWhileAlive<WhileAlive<A>> : std::true_type {};

// A coroutine of its own that an awaiter resumes instead of the awaiting coroutine: it resumes that
// coroutine, or ends it without resuming when its owner (or the awaited context) is gone.
struct Relay {
    struct promise_type {
        Relay get_return_object() { return Relay{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

template <typename P>
Relay resumeIfAlive(std::coroutine_handle<P> h, QPointer<const QObject> context, bool hasContext)
{
    if (h.promise().state->ownerGone() || (hasContext && !context)) {
        h.promise().cancel();
        h.destroy(); // runs the destructors of its locals only
    } else {
        h.resume();
    }
    co_return;
}

// The awaiter of an await in a Task coroutine: the inner awaiter (or a reference to the awaited
// object), resuming its coroutine through resumeIfAlive.
template <typename Inner>
struct Guarded {
    Inner inner;
    QPointer<const QObject> context;
    bool hasContext;

    bool await_ready() { return inner.await_ready(); }
    template <typename P>
    bool await_suspend(std::coroutine_handle<P> h)
    {
        const auto relay = resumeIfAlive(h, context, hasContext).handle;
        using Suspended = decltype(inner.await_suspend(std::coroutine_handle<>(relay)));
        static_assert(std::is_void_v<Suspended> || std::is_same_v<Suspended, bool>,
                      "awaiters here suspend with void or bool");
        try {
            if constexpr (std::is_void_v<Suspended>) {
                inner.await_suspend(relay);
            } else if (!inner.await_suspend(relay)) {
                relay.destroy();
                return false;
            }
        } catch (...) {
            relay.destroy();
            throw;
        }
        return true;
    }
    decltype(auto) await_resume() { return inner.await_resume(); }
};

template <typename A>
auto guarded(A &&awaitable, const QPointer<const QObject> &context, bool hasContext)
{
    if constexpr (requires { std::forward<A>(awaitable).operator co_await(); }) {
        using Inner = decltype(std::forward<A>(awaitable).operator co_await());
        return Guarded<Inner>{std::forward<A>(awaitable).operator co_await(), context, hasContext};
    } else {
        // A reference to the awaited object: it lives in the awaiting frame until the await ends.
        return Guarded<A &&>{std::forward<A>(awaitable), context, hasContext};
    }
}

// An object a task may resume into only while it lives; gone once bound and destroyed.
struct Binding {
    bool bound = false;
    QPointer<const QObject> object;

    void bindTo(const QObject *to)
    {
        bound = true;
        object = to;
    }
    bool gone() const { return bound && !object; }
};

template <typename T>
struct TaskState {
    std::variant<std::monostate, std::conditional_t<std::is_void_v<T>, std::monostate, T>, std::exception_ptr> result;
    bool done = false;
    bool observed = false;  // somebody awaits (or awaited) the task
    bool detached = false;  // the Task handle is gone
    bool cancelled = false; // ended because its owner went, never resumed
    Binding owner;          // detached with an owner: resumes only while owner lives
    Binding self;           // a member coroutine of a QObject: resumes only while that object lives
    std::coroutine_handle<> continuation;

    bool ownerGone() const { return owner.gone() || self.gone(); }

    bool failedUnseen() const
    {
        return !observed && !cancelled && std::holds_alternative<std::exception_ptr>(result);
    }

    void finish()
    {
        done = true;
        if (continuation) {
            resumeLater(continuation);
        } else if (detached && failedUnseen()) {
            logUnobservedFailure(std::get<std::exception_ptr>(result));
        }
    }
};

template <typename T>
struct PromiseBase {
    std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();

    PromiseBase() = default;
    // A member coroutine of a QObject (its object is the first argument the promise is made with):
    // bound to that object for its whole run, however it is started and whoever awaits it.
    template <typename Self, typename... Args>
        requires std::derived_from<std::remove_cvref_t<Self>, QObject>
    explicit PromiseBase(Self &self, Args &&...)
    {
        state->self.bindTo(&self);
    }

    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept
    {
        // A cancellation passed on by an await is no fault of this task either: never logged.
        try {
            throw;
        } catch (const TaskCancelled &) {
            state->cancelled = true;
        } catch (...) {
        }
        state->result.template emplace<2>(std::current_exception());
        state->finish();
    }
    // Ends the task without resuming its coroutine; its awaiter gets TaskCancelled.
    void cancel() noexcept
    {
        state->cancelled = true;
        state->result.template emplace<2>(std::make_exception_ptr(TaskCancelled()));
        state->finish();
    }

    // Every await of a Task coroutine resumes through resumeIfAlive, so that a task bound to an
    // owner (now or later: detach binds a task that already waits) never resumes into a dead one.
    template <typename A>
        requires(!IsWhileAlive<std::remove_cvref_t<A>>::value)
    auto await_transform(A &&awaitable)
    {
        return guarded(std::forward<A>(awaitable), nullptr, false);
    }
    template <typename A>
    auto await_transform(WhileAlive<A> &&bound)
    {
        return guarded(std::move(bound.awaitable), bound.context, true);
    }
};

template <typename T>
struct PromiseReturn : PromiseBase<T> {
    using PromiseBase<T>::PromiseBase;
    template <typename U>
    void return_value(U &&value)
    {
        this->state->result.template emplace<1>(std::forward<U>(value));
        this->state->finish();
    }
};

template <>
struct PromiseReturn<void> : PromiseBase<void> {
    using PromiseBase<void>::PromiseBase;
    void return_void() { this->state->finish(); }
};

} // namespace detail

template <typename T = void>
class [[nodiscard]] Task {
public:
    struct promise_type : detail::PromiseReturn<T> {
        using detail::PromiseReturn<T>::PromiseReturn;
        Task get_return_object() { return Task(this->state); }
    };

    Task(Task &&other) noexcept : m_state(std::move(other.m_state)) {}
    Task &operator=(Task &&other) noexcept
    {
        release();
        m_state = std::move(other.m_state);
        return *this;
    }
    Task(const Task &) = delete;
    Task &operator=(const Task &) = delete;
    ~Task() { release(); }

    bool isDone() const { return m_state && m_state->done; }

    auto operator co_await() const noexcept
    {
        struct Awaiter {
            std::shared_ptr<detail::TaskState<T>> state;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> h)
            {
                state->observed = true;
                state->continuation = h;
                if (state->done)
                    resumeLater(h);
            }
            T await_resume()
            {
                if (auto *error = std::get_if<2>(&state->result))
                    std::rethrow_exception(*error);
                if constexpr (!std::is_void_v<T>)
                    return std::move(std::get<1>(state->result));
            }
        };
        return Awaiter{m_state};
    }

private:
    template <typename U>
    friend void detach(const QObject *owner, Task<U> task);

    explicit Task(std::shared_ptr<detail::TaskState<T>> state) : m_state(std::move(state)) {}
    void bindTo(const QObject *owner) { m_state->owner.bindTo(owner); }
    void release()
    {
        if (!m_state)
            return;
        m_state->detached = true;
        if (m_state->done && m_state->failedUnseen())
            logUnobservedFailure(std::get<std::exception_ptr>(m_state->result));
        m_state.reset();
    }

    std::shared_ptr<detail::TaskState<T>> m_state;
};

// co_await delay(ms): resumes after at least ms milliseconds.
inline auto delay(int ms)
{
    struct Awaiter {
        int ms;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h)
        {
            QTimer::singleShot(ms, QCoreApplication::instance(), [h] { h.resume(); });
        }
        void await_resume() const noexcept {}
    };
    return Awaiter{ms};
}

// co_await nextTurn(): lets everything already queued on the event loop run first
// (the end of the current frame's work).
inline auto nextTurn() { return delay(0); }

// co_await awaitFuture(future): the result of work on the thread pool, or its failure.
template <typename T>
auto awaitFuture(QFuture<T> future)
{
    struct Awaiter {
        QFuture<T> future;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h)
        {
            auto *watcher = new QFutureWatcher<T>();
            watcher->moveToThread(QCoreApplication::instance()->thread());
            QObject::connect(watcher, &QFutureWatcherBase::finished, QCoreApplication::instance(), [watcher, h] {
                watcher->deleteLater();
                resumeLater(h);
            });
            watcher->setFuture(future);
        }
        T await_resume()
        {
            // Rethrows a failure of the worker (wrapped by Qt when it is no QException).
            try {
                future.waitForFinished();
            } catch (const QUnhandledException &wrapped) {
                if (wrapped.exception())
                    std::rethrow_exception(wrapped.exception());
                throw;
            }
            // Moved out, not copied: a large result (a decoded body) would be copied on this thread.
            if constexpr (!std::is_void_v<T>)
                return future.takeResult();
        }
    };
    return Awaiter{std::move(future)};
}

// co_await awaitSignal(sender, &Sender::signal): resumes with the signal's arguments the first time
// it is emitted (nothing, the one value, or a tuple). Raises when the sender is destroyed first.
template <typename Sender, typename... Args>
auto awaitSignal(Sender *sender, void (Sender::*signal)(Args...))
{
    using Values = std::tuple<std::decay_t<Args>...>;
    struct Awaiter {
        QPointer<Sender> sender;
        void (Sender::*signal)(Args...);
        std::shared_ptr<std::optional<Values>> values = std::make_shared<std::optional<Values>>();
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h)
        {
            if (!sender) {
                resumeLater(h);
                return;
            }
            auto fired = std::make_shared<bool>(false);
            auto connections = std::make_shared<std::pair<QMetaObject::Connection, QMetaObject::Connection>>();
            auto values = this->values;
            auto finish = [fired, connections, h] {
                if (*fired)
                    return;
                *fired = true;
                QObject::disconnect(connections->first);
                QObject::disconnect(connections->second);
                resumeLater(h);
            };
            connections->first = QObject::connect(sender, signal, QCoreApplication::instance(),
                                                  [values, finish](Args... args) {
                                                      values->emplace(std::decay_t<Args>(args)...);
                                                      finish();
                                                  });
            connections->second = QObject::connect(sender, &QObject::destroyed, QCoreApplication::instance(),
                                                   [finish](QObject *) { finish(); });
        }
        auto await_resume()
        {
            if (!values->has_value())
                throw std::runtime_error("The object was destroyed before it signalled");
            if constexpr (sizeof...(Args) == 0)
                return;
            else if constexpr (sizeof...(Args) == 1)
                return std::move(std::get<0>(**values));
            else
                return std::move(**values);
        }
    };
    return Awaiter{sender, signal};
}

namespace detail {
// Resumes h once window has presented its next frame, or in a later turn when it cannot draw.
void resumeAfterFrame(QQuickWindow *window, std::coroutine_handle<> h);
} // namespace detail

// co_await endOfFrame(window): resumes once the window has presented the frame being prepared now
// (it asks for one), in a later turn when the window is gone, hidden or not exposed.
inline auto endOfFrame(QQuickWindow *window)
{
    struct Awaiter {
        QQuickWindow *window;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { detail::resumeAfterFrame(window, h); }
        void await_resume() const noexcept {}
    };
    return Awaiter{window};
}

// co_await whileAlive(this, awaitable): the awaitable's result, but only while context lives.
// When context is destroyed before the coroutine would resume, the coroutine is never resumed: its
// frame is freed and whoever awaits its task gets TaskCancelled. Only for Task coroutines.
template <typename A>
detail::WhileAlive<A> whileAlive(const QObject *context, A awaitable)
{
    return detail::WhileAlive<A>{context, std::move(awaitable)};
}

// The one way to start a task that nobody awaits: detach(this, work()). The task runs on its own,
// bound to owner: once owner is destroyed, its coroutine is never resumed again (its frame is freed
// when the work it waits for ends, quietly). The member coroutines it awaits are bound to their own
// objects. A failure escaping it is logged.
template <typename T>
void detach(const QObject *owner, Task<T> task)
{
    task.bindTo(owner);
}

} // namespace velcarion
