/*
 * Fills the settings from the engine's defaults and the installed client's path; both intervals
 * keep their initializers.
 */
#include "service/service_settings.h"

#include "service/client_check.h"

namespace yunfan {

ServiceSettings LoadServiceSettings() {
  ServiceSettings settings;
  settings.engine = EngineSettings::Defaults();
  settings.allowed_client = InstalledClientPath();
  return settings;
}

}  // namespace yunfan
