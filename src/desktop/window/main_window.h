#pragma once

#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

class QMessageBox;
#include <memory>

#include "codec/in_process_messenger.h"
#include "desktop/window/tray_menu.h"
#include "engine/runtime/engine_settings.h"

namespace yunfan {

class TunnelRecoveryChannel;
class VpnChannelPlugin;
class VpnRuntime;

// The program's one window: hosts the application's root widget, owns the engine and the
// bridge channel's plug-in, keeps the tray icon in step with the tunnel, and hides to the tray
// on close. Where nothing hosts a tray, closing with a tunnel up or on its way asks whether to
// keep it running in the background (a second start shows the window again) or to disconnect
// and quit. Destroying it removes the tray icon, then the plug-in (waiting for its running
// operation), then the engine, which disconnects.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // Creates the engine at once (which puts back proxy settings a crashed run left behind).
  explicit MainWindow(EngineSettings engine_settings);
  ~MainWindow() override;

  // The application's end of the messenger the plug-in serves.
  BinaryMessenger& application_messenger() { return messenger_.application(); }

  // Makes `root` the window's content, owned by the window (a previous root is deleted).
  void SetRootWidget(QWidget* root);

  // Shows the window (also when hidden to the tray), un-minimised and in front.
  void RestoreWindow();
  // Ends the program: marks the exit as real and closes the window.
  void RequestExit();

  TrayMenu& tray_menu() { return tray_menu_; }
  QString tray_tool_tip() const { return tray_icon_.toolTip(); }
  VpnChannelPlugin& plugin() { return *plugin_; }
  // Re-reads the tunnel state and the plug-in's activity into the tray menu's entries.
  void RefreshTrayMenu();

 signals:
  // The window was really closed: the program should end.
  void exitRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void UpdateTrayIcon();
  void Tick();
  void DisconnectAndWait();
  bool TunnelUpOrComing();
  void AskBeforeClosingWithoutTray();
  std::string TunnelState();

  InProcessMessenger messenger_;
  // Read before the engine starts, because the engine's start restores and forgets the journal.
  const bool tunnel_recovery_required_;
  std::unique_ptr<VpnRuntime> runtime_;
  std::unique_ptr<VpnChannelPlugin> plugin_;
  std::unique_ptr<TunnelRecoveryChannel> recovery_channel_;
  TrayMenu tray_menu_;
  QSystemTrayIcon tray_icon_;
  bool tray_icon_added_ = false;
  bool exiting_ = false;
  QTimer poll_timer_;
  std::unique_ptr<QObject> system_events_;
  QPointer<QWidget> root_;
  QPointer<QMessageBox> close_question_;
};

}  // namespace yunfan
