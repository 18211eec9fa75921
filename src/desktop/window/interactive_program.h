#pragma once

#include <functional>

#include "engine/runtime/engine_settings.h"

namespace yunfan {

class MainWindow;

struct InteractiveOptions {
  EngineSettings engine_settings = EngineSettings::Defaults();
  // Runs once the window exists and shows the application; tests hook in here.
  std::function<void(MainWindow&)> on_window_created;
};

// The interactive mode: the toolkit, the main window titled "Yunfan VPN" at (10, 10) sized
// 1280 by 720 (device-independent, so the monitor's scale applies), the application mounted
// through start-up, and the event loop until the window really closes. 0 after a normal end,
// 1 on failure.
int RunInteractive(int argc, char** argv, InteractiveOptions options);

}  // namespace yunfan
