#pragma once
// One running task that several callers await together. While a run is in flight, a further call
// joins it instead of starting another (screens opening together would otherwise send the same
// request once each); every joiner gets the run's result, or its failure. A call after the run has
// ended starts a new run.
//
//   Task<void> Holder::load() { return m_loads.run([this] { return fetchAndStore(); }); }
//
// The run belongs to nobody who awaits it: a joiner whose owner is destroyed stops waiting (detach,
// whileAlive), the run and the other joiners carry on.

#include "engine/task.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace velcarion {

template <typename T = void>
class InFlight {
public:
    InFlight() = default;
    InFlight(const InFlight &) = delete;
    InFlight &operator=(const InFlight &) = delete;

    // Joins the run in flight, or calls start() (giving a Task<T>) to begin one. Each joiner gets its
    // own copy of the result.
    template <typename Start>
    Task<T> run(Start &&start)
    {
        if (!m_run || m_run->done) {
            auto fresh = std::make_shared<Run>();
            m_run = fresh;
            fresh->driver.emplace(drive(fresh, std::forward<Start>(start)()));
        }
        return join(m_run);
    }

    bool isRunning() const { return m_run && !m_run->done; }

private:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct Run {
        std::variant<std::monostate, Value, std::exception_ptr> result;
        bool done = false;
        std::vector<std::coroutine_handle<>> joiners;
        std::optional<Task<void>> driver; // held, so the run is never a task let go
    };

    // Awaits the work for everybody, then resumes each joiner in a later turn.
    static Task<void> drive(std::shared_ptr<Run> run, Task<T> work)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await work;
                run->result.template emplace<1>();
            } else {
                run->result.template emplace<1>(co_await work);
            }
        } catch (...) {
            run->result.template emplace<2>(std::current_exception());
        }
        run->done = true;
        for (std::coroutine_handle<> joiner : std::exchange(run->joiners, {}))
            resumeLater(joiner);
    }

    static Task<T> join(std::shared_ptr<Run> run)
    {
        struct Awaiter {
            std::shared_ptr<Run> run;
            bool await_ready() const noexcept { return run->done; }
            void await_suspend(std::coroutine_handle<> h) { run->joiners.push_back(h); }
            T await_resume() const
            {
                if (auto *error = std::get_if<2>(&run->result))
                    std::rethrow_exception(*error);
                if constexpr (!std::is_void_v<T>)
                    return std::get<1>(run->result);
            }
        };
        if constexpr (std::is_void_v<T>)
            co_await Awaiter{std::move(run)};
        else
            co_return co_await Awaiter{std::move(run)};
    }

    std::shared_ptr<Run> m_run;
};

} // namespace velcarion
