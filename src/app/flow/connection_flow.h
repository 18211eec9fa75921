#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>

#include "features/countries/domain/country_summary.h"
#include "features/vpn/domain/mihomo_routing_mode.h"
#include "features/vpn/domain/tunnel_state.h"
#include "features/vpn/domain/windows_capture_mode.h"

namespace QCoro {
template <typename T>
class Task;
}  // namespace QCoro

class SessionScope;
class VpnController;

// The signed-in flow's connection part: the one VPN controller of the current quick connect,
// the native tunnel mirror polled every 2 seconds, the tray's connect, the preferred region and
// the mode switches. The tunnel belongs to the native side: disposing never disconnects.
class ConnectionFlow : public QObject {
  Q_OBJECT

 public:
  explicit ConnectionFlow(SessionScope& scope, QObject* parent = nullptr);
  ~ConnectionFlow() override;

  // Loads the preferred region, reads the native state, takes the tray's connect, loads the
  // stored modes and starts the poll.
  void start();
  // Stops the poll and gives the tray's connect back.
  void stop();
  // Lets go of the controller; the tunnel stays as it is.
  void _disposeVpnController();
  // Another user signed in (or the last one out): the orb starts idle, not at an old failure.
  void _startNewSession();

  const VpnController* vpnController() const { return _vpnController.get(); }
  bool _isQuickConnectBusy() const;
  TunnelState _homeTunnelState() const;
  bool canChangeModes() const;

  // Application lifecycle: the poll pauses while nobody can see the page.
  void _handleApplicationStateChanged(Qt::ApplicationState state);
  QCoro::Task<void> _handleAppDetached();

  // The region name in the controller's status lines.
  static QString _displayRegionName(const CountrySummary& country);

 private:
  friend class AuthenticatedHomeFlowView;
  friend struct AuthenticatedHomeFlowTestAccess;
  using Self = QPointer<ConnectionFlow>;

  static bool shown(const Self& self);

  QCoro::Task<void> _handleCountrySelected(CountrySummary country);
  QCoro::Task<void> _connectFromTray();
  void _handlePreferredCountrySelected(CountrySummary country);
  QCoro::Task<void> _changeWindowsMode(MihomoRoutingMode mode);
  QCoro::Task<void> _changeWindowsCapture(WindowsCaptureMode mode);
  // Runs one mode change: rebuilds once it is stored, shows `failureNotice` when it fails.
  QCoro::Task<void> _saveMode(std::function<QCoro::Task<void>()> save, QString failureNotice);
  // With TUN capture chosen and its service missing: says how to get it, offers the system proxy
  // instead, and answers true.
  QCoro::Task<bool> _explainMissingTunService();

  void _showConnectionFailure(const std::exception_ptr& error);
  QCoro::Task<void> _loadPreferences();
  QCoro::Task<void> _syncNativeTunnelState();
  QCoro::Task<void> _pollTick();
  QCoro::Task<void> _loadPreferredRegion();
  QCoro::Task<void> _runQuickConnectCountdown();
  QCoro::Task<void> _disconnectQuickConnect();
  QCoro::Task<void> _disconnectNativeTunnel();
  void _handleVpnControllerChanged();
  void _replaceVpnController(std::shared_ptr<VpnController> controller);
  std::shared_ptr<VpnController> _createVpnControllerForCountry(const CountrySummary& country);

  SessionScope& _scope;
  std::shared_ptr<VpnController> _vpnController;
  QMetaObject::Connection _controllerConnection;
  QTimer _pollTimer;
};
