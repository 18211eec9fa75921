#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class AuthController;
class ProgressRing;
class QLabel;
class QPushButton;
class TunnelRecoveryNotice;

namespace yunfan {
class BinaryMessenger;
}  // namespace yunfan

// The page shown while the stored sign-in is restored and after a failed restore: the brand, a
// boat emblem and a status card that follows the AuthController, with a progress ring while
// restoring, a retry button after a failure and, after a network failure, the tunnel recovery
// notice.
class SplashScreen : public QWidget {
  Q_OBJECT

 public:
  // `onRetry` restarts the restore (the router passes the controller's bootstrap).
  // `messenger` (may be null) is the bridge the recovery notice asks; it must outlive the page.
  SplashScreen(AuthController& controller, std::function<void()> onRetry,
               yunfan::BinaryMessenger* messenger, QWidget* parent = nullptr);

  QString statusText() const;

 private:
  void _rebuild();

  QPointer<AuthController> _controller;
  std::function<void()> _onRetry;
  yunfan::BinaryMessenger* _messenger;
  QLabel* _status;
  ProgressRing* _ring;
  QPushButton* _retry;
  QWidget* _card;
  TunnelRecoveryNotice* _notice = nullptr;
};
