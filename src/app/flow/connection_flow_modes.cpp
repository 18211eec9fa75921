/*
 * Stores a newly chosen routing or capture mode and tells the user when that fails. Both changes
 * wrap their platform call in a function and hand it to one shared runner, which rebuilds on
 * success and shows the given notice on failure. A capture change then also asks whether the TUN
 * service is there.
 */
#include "app/flow/connection_flow.h"

#include <qcoro/qcorotask.h>

#include "app/flow/session_scope.h"
#include "core/errors/user_error.h"
#include "features/vpn/platform/windows_vpn_platform.h"

QCoro::Task<void> ConnectionFlow::_changeWindowsMode(MihomoRoutingMode mode) {
  auto platform = _scope.vpnPlatformIfMade();
  // The lambda shares ownership of the bridge, so the bridge lives through the awaited call even
  // if the flow goes away.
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
  Self self(this);
  co_await _saveMode(std::move(save), failure);
  if (!shown(self)) co_return;
  // Said at the moment of choosing, not only after a failed connect.
  co_await _explainMissingTunService();
}

QCoro::Task<bool> ConnectionFlow::_explainMissingTunService() {
  auto platform = _scope.vpnPlatformIfMade();
  if (!platform || platform->captureMode() != WindowsCaptureMode::tun) co_return false;
  Self self(this);
  const bool available = co_await platform->tunServiceAvailable();
  // False also when the flow went away during the wait, so true means that the notice was shown.
  if (available || !shown(self)) co_return false;
  _scope.showNotice(chineseText(UserError::tunServiceUnavailable), QStringLiteral("改用系统代理"),
                    [self] {
                      if (shown(self)) self->_changeWindowsCapture(WindowsCaptureMode::systemProxy);
                    });
  co_return true;
}

QCoro::Task<void> ConnectionFlow::_saveMode(std::function<QCoro::Task<void>()> save,
                                            QString failureNotice) {
  Self self(this);
  bool saved = true;
  try {
    co_await save();
  } catch (...) {
    // The outcome becomes a flag, so that one check after the wait guards both the rebuild and the
    // notice.
    saved = false;
  }
  if (!shown(self)) co_return;
  if (saved) {
    _scope.rebuild();
  } else {
    _scope.showNotice(failureNotice);
  }
}
