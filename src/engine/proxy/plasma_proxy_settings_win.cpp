/*
 * Supplies no Plasma settings on Windows, so callers must accept a null pointer.
 */
#include "engine/platform/plasma_proxy_settings.h"

namespace yunfan {

std::unique_ptr<PlasmaProxySettings> CreatePlasmaProxySettings() {
  return nullptr;
}

}  // namespace yunfan
