#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include "core/utils/required_action.h"

class AuthController;
class ProgressRing;
class QLabel;
class QPushButton;
class TunnelRecoveryNotice;

// The page shown while the stored sign-in is restored and after a failed restore: the brand, a
// boat emblem and a status card that follows the AuthController, with a progress ring while
// restoring, a retry button after a failure and, after a network failure, the tunnel recovery
// notice.
class SplashScreen : public QWidget {
  Q_OBJECT

 public:
  // `onRetry` restarts the restore (the router passes the controller's bootstrap).
  SplashScreen(AuthController& controller, RequiredAction<void()> onRetry,
               QWidget* parent = nullptr);

  QString statusText() const;
  // Whether the desktop program found the previous connection ended abnormally (false until
  // told); the recovery notice shows it after a network failure.
  void setRecoveryRequired(bool required);

 private:
  void _rebuild();

  QPointer<AuthController> _controller;
  RequiredAction<void()> _onRetry;
  bool _recoveryRequired = false;
  QLabel* _status;
  ProgressRing* _ring;
  QPushButton* _retry;
  QWidget* _card;
  TunnelRecoveryNotice* _notice = nullptr;
};
