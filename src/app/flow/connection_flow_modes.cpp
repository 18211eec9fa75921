#include "app/flow/connection_flow.h"

#include <qcoro/qcorotask.h>

#include "app/flow/session_scope.h"
#include "features/vpn/platform/windows_vpn_platform.h"

QCoro::Task<void> ConnectionFlow::_changeWindowsMode(MihomoRoutingMode mode) {
  auto platform = _scope.vpnPlatformIfMade();
  std::function<QCoro::Task<void>()> save = [platform, mode] {
    return platform->setRoutingMode(mode);
  };
  const QString failure = QStringLiteral("无法保存连接模式，请稍后重试");
  co_await _saveMode(std::move(save), failure);
}

QCoro::Task<void> ConnectionFlow::_changeWindowsCapture(WindowsCaptureMode mode) {
  auto platform = _scope.vpnPlatformIfMade();
  std::function<QCoro::Task<void>()> save = [platform, mode] {
    return platform->setCaptureMode(mode);
  };
  const QString failure = QStringLiteral("无法切换网络模式，请先断开连接");
  co_await _saveMode(std::move(save), failure);
}

QCoro::Task<void> ConnectionFlow::_saveMode(std::function<QCoro::Task<void>()> save,
                                            QString failureNotice) {
  Self self(this);
  bool saved = true;
  try {
    co_await save();
  } catch (...) {
    saved = false;
  }
  if (!shown(self)) co_return;
  if (saved) {
    _scope.rebuild();
  } else {
    _scope.showNotice(failureNotice);
  }
}
