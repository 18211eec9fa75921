#pragma once

#include <string>
#include <string_view>

namespace yunfan {

// `text` as a double-quoted string that is valid both in JSON and as a YAML double-quoted
// scalar: control bytes and DEL become \u00xx, quotes and backslashes are escaped, and every
// other byte, UTF-8 included, is copied unchanged.
std::string QuoteJsonString(std::string_view text);

}  // namespace yunfan
