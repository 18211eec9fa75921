/*
 * Builds the tray menu and switches its entries to match the tunnel.
 */
#include "desktop/window/tray_menu.h"

namespace yunfan {

// Entries appear in the members' declaration order, whatever the order here; the comma expression
// puts the separator before exit.
TrayMenu::TrayMenu()
    : open_(menu_.addAction(QStringLiteral("打开云帆"))),
      connect_(menu_.addAction(QStringLiteral("连接"))),
      disconnect_(menu_.addAction(QStringLiteral("断开连接"))),
      exit_((menu_.addSeparator(), menu_.addAction(QStringLiteral("退出")))) {}

void TrayMenu::Update(std::string_view tunnel_state, bool plugin_busy) {
  const bool may_connect = tunnel_state == "idle" || tunnel_state == "error";
  connect_->setEnabled(may_connect && !plugin_busy);
  disconnect_->setEnabled(!plugin_busy);
}

}  // namespace yunfan
