#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QWidget;

namespace yunfan {

// What the system asks of the main window.
struct SystemEventHandlers {
  std::function<void()> show;            // another start wants the window back
  std::function<void()> exit;            // end the program, disconnecting first
  std::function<void()> session_ending;  // log-off or shutdown is going ahead
  std::function<void()> suspending;      // the machine is about to sleep
  std::function<void()> tray_restarted;  // the shell forgot the tray icon
};

// Listens for those requests while it lives: on Windows through one native event filter
// (registered "Yunfan.Exit" and "TaskbarCreated", session end, suspension, and the title bar
// following "AppsUseLightTheme"); on Linux on the local control socket ("show", "exit"),
// logind's PrepareForSleep, SIGTERM/SIGINT/SIGHUP and Qt's session management.
std::unique_ptr<QObject> WatchSystemEvents(QWidget& window, SystemEventHandlers handlers);

}  // namespace yunfan
