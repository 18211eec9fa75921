/*
 * Chains operations through gates: each turn waits on its predecessor's gate, and opens its own
 * when destroyed, which wakes the next waiter.
 */
#include "core/utils/serial_queue.h"

#include <QCoreApplication>
#include <QMetaObject>

SerialQueue::SerialQueue() : _tail(std::make_shared<Gate>()) {
  // The first operation has no predecessor to open this gate, so it would otherwise wait forever.
  _tail->open();
}

SerialQueue::Turn SerialQueue::enter() {
  auto own = std::make_shared<Gate>();
  std::shared_ptr<Gate> previous = std::exchange(_tail, own);
  return Turn(std::move(previous), std::move(own));
}

void SerialQueue::Gate::open() {
  _open = true;
  if (!_waiter) return;
  // Resume from the event loop, not inside the finishing operation's own unwinding.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [waiter = std::exchange(_waiter, {})] { waiter.resume(); },
      Qt::QueuedConnection);
}
