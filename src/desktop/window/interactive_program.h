#pragma once

#include <functional>
#include <memory>

#include "engine/runtime/engine_settings.h"

class App;

namespace yunfan {

class MainWindow;

struct InteractiveOptions {
  EngineSettings engine_settings = EngineSettings::Defaults();
  // Runs once the window exists and shows the application; tests hook in here.
  std::function<void(MainWindow&, App&)> on_window_created;
};

// Start-up: creates the composition root with the session controller, starts restoring the
// stored session and makes the application frame the window's content. The returned
// application must outlive the window's content (declare it before the window).
std::unique_ptr<App> MountApplication(MainWindow& window);

// The interactive mode: the toolkit, the main window titled "Yunfan VPN" at (10, 10) sized
// 1280 by 720 (device-independent, so the monitor's scale applies), the application mounted
// through start-up, and the event loop until the window really closes. 0 after a normal end,
// 1 on failure.
int RunInteractive(int argc, char** argv, InteractiveOptions options);

}  // namespace yunfan
