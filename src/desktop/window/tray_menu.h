#pragma once

#include <QMenu>
#include <string_view>

namespace yunfan {

// The tray's menu, entries in their fixed order: open, connect, disconnect, separator, exit.
class TrayMenu {
 public:
  TrayMenu();

  // Connect only when the tunnel is "idle" or "error" and no channel operation runs;
  // disconnect whenever no channel operation runs; open and exit always.
  void Update(std::string_view tunnel_state, bool plugin_busy);

  QMenu& menu() { return menu_; }
  QAction& open() { return *open_; }
  QAction& connect() { return *connect_; }
  QAction& disconnect() { return *disconnect_; }
  QAction& exit() { return *exit_; }

 private:
  QMenu menu_;
  QAction* open_;
  QAction* connect_;
  QAction* disconnect_;
  QAction* exit_;
};

}  // namespace yunfan
