#pragma once

#include <chrono>
#include <filesystem>

#include "engine/runtime/engine_settings.h"

namespace yunfan {

// What the service host works with. The product's values are fixed at build time; only the
// service's test build (a separate executable) gets values of its own, never a release build.
struct ServiceSettings {
  EngineSettings engine;                             // probe host and TUN endpoint
  std::filesystem::path allowed_client;              // the one program that may own the tunnel
  std::chrono::milliseconds health_interval{30000};  // first check after a connect, then each
  std::chrono::milliseconds watch_interval{500};     // owner and engine-error watching
};

// The settings this build of the service runs with.
ServiceSettings LoadServiceSettings();

}  // namespace yunfan
