#pragma once

#include <QWidget>

#include <functional>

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
  struct Callbacks {
    std::function<QCoro::Task<void>()> claimFreeWeek;
    std::function<QCoro::Task<void>(QString code)> applyCode;
    std::function<void()> onBack;
  };

  explicit RedeemScreen(Callbacks callbacks, bool busy = false, QWidget* parent = nullptr);
  ~RedeemScreen() override;

  void setBusy(bool busy);
  bool isBusy() const { return _busy; }
  void setCallbacks(Callbacks callbacks);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QCoro::Task<void> _applyCode();
  QCoro::Task<void> _claim();
  void _render();

  Callbacks _callbacks;
  bool _busy;
  QPushButton* _claimButton;
  ProgressRing* _claimRing;
  QLineEdit* _code;
  QPushButton* _applyButton;
};
