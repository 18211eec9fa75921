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
#ifdef YUNFAN_DEVELOPMENT_SETTINGS
  // The development service's own probe endpoint, so a machine without internet still connects.
  const char* dev_ca = std::getenv("YUNFAN_DEV_PROBE_CA");
  if (dev_ca != nullptr && *dev_ca != '\0') settings.probe_extra_ca_file = dev_ca;
#endif
  return settings;
}

}  // namespace yunfan
