/*
 * Builds the routing rules in the order Mihomo tries them, from the suffix table and a fixed tail.
 */
#include "engine/config/mihomo_rules.h"

#include "engine/config/smart_route_suffixes.h"

namespace yunfan {

std::vector<std::string> BuildMihomoRules(RoutingMode routing_mode) {
  if (routing_mode == RoutingMode::kGlobal) return {"MATCH,PROXY"};
  std::vector<std::string> rules;
  rules.reserve(kSmartRouteSuffixes.size() + 4);
  for (const std::string_view suffix : kSmartRouteSuffixes) {
    rules.push_back("DOMAIN-SUFFIX," + std::string(suffix) + ",PROXY");
  }
  // MATCH accepts everything, so it must stay last or the rules after it would never apply.
  rules.insert(rules.end(),
               {"GEOIP,private,DIRECT", "GEOSITE,cn,DIRECT", "GEOIP,CN,DIRECT", "MATCH,PROXY"});
  return rules;
}

}  // namespace yunfan
