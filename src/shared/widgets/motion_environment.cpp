#include "shared/widgets/motion_environment.h"

#include <QGuiApplication>

#include "shared/widgets/reduce_motion.h"

MotionEnvironment& MotionEnvironment::instance() {
  // Parented to the application so it goes with it; created on first use.
  static MotionEnvironment* environment = new MotionEnvironment;
  return *environment;
}

MotionEnvironment::MotionEnvironment() : QObject(QCoreApplication::instance()) {
  _platformReduceMotion = platformReducesMotion();
  _foreground = QGuiApplication::applicationState() == Qt::ApplicationActive;
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
          &MotionEnvironment::handleApplicationState);
}

void MotionEnvironment::handleApplicationState(Qt::ApplicationState state) {
  const bool foreground = state == Qt::ApplicationActive;
  // The desktop setting may have changed while the user was elsewhere.
  const bool reduce = foreground ? platformReducesMotion() : _platformReduceMotion;
  if (foreground == _foreground && reduce == _platformReduceMotion) return;
  _foreground = foreground;
  _platformReduceMotion = reduce;
  emit changed();
}

void MotionEnvironment::overrideReduceMotion(std::optional<bool> reduce) {
  if (reduce == _reduceMotionOverride) return;
  _reduceMotionOverride = reduce;
  emit changed();
}
