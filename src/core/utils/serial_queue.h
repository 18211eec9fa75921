#pragma once

#include <qcoro/qcorotask.h>
#include <coroutine>
#include <memory>
#include <utility>

// Runs asynchronous operations one at a time in call order. Each operation starts when every
// earlier one has finished, successfully or not; an operation's failure reaches only its own
// caller. The queue itself may be destroyed while operations are queued.
class SerialQueue {
 public:
  SerialQueue();

  // Runs `operation` (a callable returning a QCoro::Task) in its turn; returns its outcome.
  template <typename Operation>
  auto run(Operation operation) -> decltype(operation()) {
    Turn turn = enter();
    co_await turn.previousFinished();
    co_return co_await operation();
  }

 private:
  // The completion of one queued operation; a later operation may wait on it.
  class Gate {
   public:
    bool isOpen() const { return _open; }
    void open();
    void setWaiter(std::coroutine_handle<> waiter) { _waiter = waiter; }

   private:
    bool _open = false;
    std::coroutine_handle<> _waiter;
  };

  // Waits until a gate opens.
  class GateAwaiter {
   public:
    explicit GateAwaiter(std::shared_ptr<Gate> gate) : _gate(std::move(gate)) {}
    bool await_ready() const noexcept { return _gate->isOpen(); }
    void await_suspend(std::coroutine_handle<> waiter) { _gate->setWaiter(waiter); }
    void await_resume() const noexcept {}

   private:
    std::shared_ptr<Gate> _gate;
  };

  // One operation's place in the queue; destroying it lets the next operation start.
  class Turn {
   public:
    Turn(std::shared_ptr<Gate> previous, std::shared_ptr<Gate> own)
        : _previous(std::move(previous)), _own(std::move(own)) {}
    Turn(Turn&&) = default;
    Turn& operator=(Turn&&) = delete;
    ~Turn() {
      if (_own) _own->open();
    }

    GateAwaiter previousFinished() const { return GateAwaiter(_previous); }

   private:
    std::shared_ptr<Gate> _previous;
    std::shared_ptr<Gate> _own;
  };

  Turn enter();

  std::shared_ptr<Gate> _tail;
};
