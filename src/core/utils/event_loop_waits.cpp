#include "core/utils/event_loop_waits.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <QNetworkReply>
#include <QObject>
#include <QTimer>

namespace {

// What the waits await. QTimer::timeout carries Qt's private-signal tag, which Qt passes as a
// null pointer that QCoro's awaiter would bind to a reference; this signal carries nothing.
class Alarm : public QObject {
  Q_OBJECT

 signals:
  void rang();
};

}  // namespace

QCoro::Task<void> sleepFor(std::chrono::milliseconds delay) {
  QTimer timer;
  timer.setSingleShot(true);
  Alarm alarm;
  QObject::connect(&timer, &QTimer::timeout, &alarm, &Alarm::rang);
  // Listening starts here (tasks run eagerly), before the timer can fire.
  auto rang = qCoro(&alarm, &Alarm::rang);
  timer.start(delay);
  co_await std::move(rang);
}

QCoro::Task<void> untilFinished(QNetworkReply* reply) {
  if (reply == nullptr || reply->isFinished()) co_return;
  // The wake-up timer belongs to this frame, so the resumption arrives even when the reply is
  // deleted before its queued signal would be delivered.
  QTimer wake;
  wake.setSingleShot(true);
  Alarm alarm;
  QObject::connect(&wake, &QTimer::timeout, &alarm, &Alarm::rang);
  auto rang = qCoro(&alarm, &Alarm::rang);
  QObject::connect(reply, &QNetworkReply::finished, &wake, [&wake] { wake.start(0); });
  QObject::connect(reply, &QObject::destroyed, &wake, [&wake] { wake.start(0); });
  co_await std::move(rang);
}

#include "event_loop_waits.moc"
