#pragma once

#include <qcoro/qcorotask.h>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

namespace yunfan::testing {

// Runs the event loop until `task` completes or `bound` passes. Returns the task's value, or
// nothing when the bound passed first (the task then finishes on its own later).
template <typename T>
std::optional<T> AwaitWithin(QCoro::Task<T> task,
                             std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  struct State {
    std::optional<T> result;
    QEventLoop* loop = nullptr;
  };
  auto state = std::make_shared<State>();
  QEventLoop loop;
  state->loop = &loop;
  [](QCoro::Task<T> awaited, std::shared_ptr<State> shared) -> QCoro::Task<void> {
    shared->result.emplace(co_await std::move(awaited));
    if (shared->loop != nullptr) shared->loop->quit();
  }(std::move(task), state);
  if (!state->result) {
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    loop.exec();
  }
  state->loop = nullptr;
  return std::move(state->result);
}

// The same for tasks without a value: whether the task completed within the bound.
inline bool AwaitWithin(QCoro::Task<void> task,
                        std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  return AwaitWithin(
             [](QCoro::Task<void> awaited) -> QCoro::Task<bool> {
               co_await std::move(awaited);
               co_return true;
             }(std::move(task)),
             bound)
      .has_value();
}

}  // namespace yunfan::testing
