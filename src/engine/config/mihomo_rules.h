#pragma once

#include <string>
#include <vector>

namespace yunfan {

// Mihomo's rule list without list markers: the single rule "MATCH,PROXY" when `global`, else
// the 35-rule smart split (built-in suffixes through the proxy, private and mainland-China
// destinations direct, everything else through the proxy).
std::vector<std::string> BuildMihomoRules(bool global);

}  // namespace yunfan
