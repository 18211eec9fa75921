// The settings of the service's test build (yunfan_service_test_build), never of the product:
// health checks a second apart instead of thirty, and the probe host's test CA trusted from
// YUNFAN_TEST_PROBE_CA_FILE. Paths stay the product's; the tests give it a private /opt/yunfan.

#include <cstdlib>

#include "service/client_check.h"
#include "service/service_settings.h"

namespace yunfan {

ServiceSettings LoadServiceSettings() {
  ServiceSettings settings;
  settings.engine = EngineSettings::Defaults();
  if (const char* ca_file = std::getenv("YUNFAN_TEST_PROBE_CA_FILE")) {
    settings.engine.probe_extra_ca_file = ca_file;
  }
  settings.allowed_client = InstalledClientPath();
  settings.health_interval = std::chrono::milliseconds(1000);
  return settings;
}

}  // namespace yunfan
