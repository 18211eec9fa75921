/*
 * Resumes each waiter through its own zero-delay timer, after emptying the list of waiters.
 */
#include "core/utils/completion.h"

#include <QCoreApplication>
#include <QTimer>
#include <utility>

void Completion::complete() {
  if (_completed) return;
  _completed = true;
  for (const auto waiter : std::exchange(_waiters, {})) {
    QTimer::singleShot(0, QCoreApplication::instance(), [waiter] { waiter.resume(); });
  }
}
