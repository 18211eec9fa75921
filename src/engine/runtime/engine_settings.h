#pragma once

#include <string>

namespace yunfan {

// What the engine needs from its surroundings but does not fix itself. The compiled defaults
// come from the build; YUNFAN_PROBE_HOST overrides the probe host for development, and debug
// builds only also trust the CA file YUNFAN_DEV_PROBE_CA names (the development service's probe).
struct EngineSettings {
  std::string probe_host;           // answers https://HOST/generate_204 with 204
  std::string probe_extra_ca_file;  // trusted in place of the system's CAs; tests, debug builds
  std::string tun_endpoint;         // the TUN service's socket path or pipe name

  static EngineSettings Defaults();
};

}  // namespace yunfan
