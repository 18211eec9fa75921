#include "engine/runtime/engine_settings.h"

#include <cstdlib>

#include "engine/tun_pipe/tun_transport.h"

namespace yunfan {

EngineSettings EngineSettings::Defaults() {
  EngineSettings settings;
  const char* probe_host = std::getenv("YUNFAN_PROBE_HOST");
  settings.probe_host =
      probe_host != nullptr && *probe_host != '\0' ? probe_host : YUNFAN_DEFAULT_PROBE_HOST;
  settings.tun_endpoint = kDefaultTunEndpoint;
  return settings;
}

}  // namespace yunfan
