#pragma once

#include <coroutine>
#include <vector>

// A one-shot event that coroutines can wait for. Waiters resume from the event loop after
// complete(), never inside it, so the completing code finishes its own step first. Hold it
// through a shared pointer when a waiter may outlive its creator.
class Completion {
 public:
  class Awaiter {
   public:
    explicit Awaiter(Completion& completion) : _completion(completion) {}
    bool await_ready() const noexcept { return _completion._completed; }
    void await_suspend(std::coroutine_handle<> waiter) { _completion._waiters.push_back(waiter); }
    void await_resume() const noexcept {}

   private:
    Completion& _completion;
  };

  Completion() = default;
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;

  bool isCompleted() const { return _completed; }

  // Marks the event done and schedules every waiter; later calls do nothing.
  void complete();

  // Completes at once when the event is done, else when it happens.
  Awaiter wait() { return Awaiter(*this); }

 private:
  bool _completed = false;
  std::vector<std::coroutine_handle<>> _waiters;
};
