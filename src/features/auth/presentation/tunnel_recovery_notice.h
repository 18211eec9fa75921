#pragma once

#include <QWidget>

namespace yunfan {
class BinaryMessenger;
}  // namespace yunfan

namespace QCoro {
template <typename T>
class Task;
}  // namespace QCoro

class QLabel;

// The channel on which the application asks the desktop program about the last connection.
inline constexpr char kVpnRecoveryChannel[] = "vpn_client/vpn";

// Under the splash's retry button: asks the desktop program once whether the previous VPN
// connection ended abnormally and, if it did, explains how to recover. Until a true answer it
// takes no space; an error answer or a missing handler leaves it so.
class TunnelRecoveryNotice : public QWidget {
  Q_OBJECT

 public:
  // `messenger` (may be null: no native side) must outlive the page.
  explicit TunnelRecoveryNotice(yunfan::BinaryMessenger* messenger, QWidget* parent = nullptr);

  bool recoveryRequired() const { return _recoveryRequired; }

 signals:
  // The answer arrived and was stored (true or false).
  void loaded();

 private:
  QCoro::Task<void> _load(yunfan::BinaryMessenger* messenger);

  bool _recoveryRequired = false;
  QLabel* _text;
};
