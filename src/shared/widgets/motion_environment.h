#pragma once

#include <QObject>

#include <optional>

// What every animation of the application obeys: whether the application is in the foreground
// and whether the platform asks for reduced motion. One per application.
class MotionEnvironment : public QObject {
  Q_OBJECT

 public:
  static MotionEnvironment& instance();

  bool foreground() const { return _foreground; }
  bool reduceMotion() const { return _reduceMotionOverride.value_or(_platformReduceMotion); }

  // Replaces the platform's reduce-motion setting until reset with nullopt (tests, demos).
  void overrideReduceMotion(std::optional<bool> reduce);

 signals:
  void changed();

 private:
  MotionEnvironment();
  void handleApplicationState(Qt::ApplicationState state);

  bool _foreground = true;
  bool _platformReduceMotion = false;
  std::optional<bool> _reduceMotionOverride;
};
