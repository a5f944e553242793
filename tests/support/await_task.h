/*
 * Wraps the given task in a runner coroutine that stores its value or its exception in a shared
 * Outcome and raises a done flag. The calling thread spins the event loop until that flag is set,
 * then rethrows or returns.
 */
#pragma once
// Runs a task to its end from a test, spinning the event loop; rethrows its failure.

#include "engine/task.h"

#include <QTest>

#include <exception>
#include <optional>
#include <stdexcept>

namespace velcarion::test {

template <typename T>
T awaitTask(Task<T> task, int timeoutMs = 10000)
{
    struct Outcome {
        // std::optional<void> is ill-formed, so a void task keeps a bool here that is never read.
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
        std::exception_ptr error;
        bool done = false;
    };
    auto outcome = std::make_shared<Outcome>();
    [[maybe_unused]] Task<void> runner = [](Task<T> t, std::shared_ptr<Outcome> out) -> Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await t;
            } else {
                out->value.emplace(co_await t);
            }
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
    }(std::move(task), outcome);
    // A task that has not ended within timeoutMs turns into a std::runtime_error.
    if (!QTest::qWaitFor([&] { return outcome->done; }, timeoutMs))
        throw std::runtime_error("the task did not end in time");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

} // namespace velcarion::test
