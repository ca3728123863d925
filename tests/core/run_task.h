#pragma once
// Runs a coroutine to its end in a nested event loop and hands back its result or rethrows its
// error (QCoro::waitFor never returns when the task throws).

#include <QCoro/QCoroTask>

#include <QEventLoop>

#include <exception>
#include <optional>

namespace detail {

template <class T> struct TaskOutcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
};

template <class T> QCoro::Task<> collect(QCoro::Task<T> task, TaskOutcome<T> *out)
{
    try {
        out->value.emplace(co_await std::move(task));
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
    out->loop.quit();
}

inline QCoro::Task<> collectVoid(QCoro::Task<> task, TaskOutcome<bool> *out)
{
    try {
        co_await std::move(task);
        out->value.emplace(true);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
    out->loop.quit();
}

} // namespace detail

template <class T> T runTask(QCoro::Task<T> task)
{
    detail::TaskOutcome<T> out;
    detail::collect(std::move(task), &out);
    if (!out.done)
        out.loop.exec();
    if (out.error)
        std::rethrow_exception(out.error);
    return std::move(*out.value);
}

inline void runTask(QCoro::Task<> task)
{
    detail::TaskOutcome<bool> out;
    detail::collectVoid(std::move(task), &out);
    if (!out.done)
        out.loop.exec();
    if (out.error)
        std::rethrow_exception(out.error);
}
