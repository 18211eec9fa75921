#pragma once

#include <qcoro/qcorotask.h>
#include <exception>
#include <optional>
#include <stdexcept>

#include "support/await_within.h"

namespace yunfan::testing {

// Awaits `task` (bounded) and returns its value; throws when it did not finish in time, which
// fails the calling test.
template <typename T>
T AwaitValue(QCoro::Task<T> task, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  std::optional<T> value = AwaitWithin(std::move(task), bound);
  if (!value) throw std::runtime_error("the task did not finish in time");
  return std::move(*value);
}

// Awaits a task without a value (bounded) and returns what it raised, or null.
inline std::exception_ptr AwaitError(QCoro::Task<void> task,
                                     std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  // A task cannot hold an exception_ptr as its value, so it travels in a box.
  struct Raised {
    std::exception_ptr error;
  };
  return AwaitValue(
             [](QCoro::Task<void> awaited) -> QCoro::Task<Raised> {
               try {
                 co_await std::move(awaited);
               } catch (...) {
                 co_return Raised{std::current_exception()};
               }
               co_return Raised{nullptr};
             }(std::move(task)),
             bound)
      .error;
}

// What a task with a value ended with: the value, or what it raised.
template <typename T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr error;
};

// Awaits `task` (bounded) and returns its value or what it raised; throws when it did not
// finish in time.
template <typename T>
Outcome<T> AwaitOutcome(QCoro::Task<T> task,
                        std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  return AwaitValue(
      [](QCoro::Task<T> awaited) -> QCoro::Task<Outcome<T>> {
        // g++ 12 destroys a co_await result twice inside an aggregate initializer, so the
        // value goes in through emplace.
        Outcome<T> outcome;
        try {
          outcome.value.emplace(co_await std::move(awaited));
        } catch (...) {
          outcome.error = std::current_exception();
        }
        co_return outcome;
      }(std::move(task)),
      bound);
}

}  // namespace yunfan::testing
