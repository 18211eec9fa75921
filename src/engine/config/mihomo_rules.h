#pragma once

#include <string>
#include <vector>

#include "engine/profile/connection_profile.h"

namespace yunfan {

// Mihomo's rule list without list markers: the single rule "MATCH,PROXY" for global routing, else
// the 35-rule smart split (built-in suffixes through the proxy, private and mainland-China
// destinations direct, everything else through the proxy).
std::vector<std::string> BuildMihomoRules(RoutingMode routing_mode);

}  // namespace yunfan
