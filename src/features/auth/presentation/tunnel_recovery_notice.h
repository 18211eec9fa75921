#pragma once

#include <QWidget>

class QLabel;

// Under the splash's retry button: explains how to recover when the desktop program said the
// previous VPN connection ended abnormally. Otherwise it takes no space.
class TunnelRecoveryNotice : public QWidget {
  Q_OBJECT

 public:
  explicit TunnelRecoveryNotice(bool recoveryRequired, QWidget* parent = nullptr);

  bool recoveryRequired() const { return _recoveryRequired; }
  void setRecoveryRequired(bool required);

 private:
  bool _recoveryRequired = false;
  QLabel* _text;
};
