#pragma once

#include <QWidget>

#include <functional>
#include "core/utils/required_action.h"

class ProgressRing;
class QLineEdit;
class QPushButton;
namespace QCoro {
template <typename T>
class Task;
}  // namespace QCoro

// The redeem page: claim the free week, or apply a redeem code. The owner runs the requests,
// shows their outcome and says through setBusy() while one runs; the buttons are disabled then.
class RedeemScreen : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    RequiredAction<QCoro::Task<void>()> claimFreeWeek;
    RequiredAction<QCoro::Task<void>(QString code)> applyCode;
    RequiredAction<void()> onBack;
  };

  explicit RedeemScreen(Actions actions, bool busy = false, QWidget* parent = nullptr);
  ~RedeemScreen() override;

  void setBusy(bool busy);
  bool isBusy() const { return _busy; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QCoro::Task<void> _applyCode();
  QCoro::Task<void> _claim();
  void _render();

  Actions _actions;
  bool _busy;
  QPushButton* _claimButton;
  ProgressRing* _claimRing;
  QLineEdit* _code;
  QPushButton* _applyButton;
};
