#include "core/utils/event_loop_waits.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <QNetworkReply>
#include <QTimer>

QCoro::Task<void> sleepFor(std::chrono::milliseconds delay) {
  QTimer timer;
  timer.setSingleShot(true);
  // Listening starts here (tasks run eagerly), before the timer can fire.
  auto fired = qCoro(&timer, &QTimer::timeout);
  timer.start(delay);
  co_await std::move(fired);
}

QCoro::Task<void> untilFinished(QNetworkReply* reply) {
  if (reply == nullptr || reply->isFinished()) co_return;
  // The wake-up timer belongs to this frame, so the resumption arrives even when the reply is
  // deleted before its queued signal would be delivered.
  QTimer wake;
  wake.setSingleShot(true);
  auto woken = qCoro(&wake, &QTimer::timeout);
  QObject::connect(reply, &QNetworkReply::finished, &wake, [&wake] { wake.start(0); });
  QObject::connect(reply, &QObject::destroyed, &wake, [&wake] { wake.start(0); });
  co_await std::move(woken);
}
