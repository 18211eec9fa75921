/*
 * Escapes text byte by byte between two double quotes.
 */
#include "engine/config/quote_json_string.h"

namespace yunfan {

std::string QuoteJsonString(std::string_view text) {
  constexpr char kHexDigits[] = "0123456789abcdef";
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back('"');
  for (const char character : text) {
    // Where char is signed, UTF-8 bytes are negative and would pass for control bytes without this
    // cast.
    const auto byte = static_cast<unsigned char>(character);
    if (byte < 0x20 || byte == 0x7F) {
      quoted += "\\u00";
      quoted.push_back(kHexDigits[byte >> 4]);
      quoted.push_back(kHexDigits[byte & 0x0F]);
      continue;
    }
    if (character == '"' || character == '\\') quoted.push_back('\\');
    quoted.push_back(character);
  }
  quoted.push_back('"');
  return quoted;
}

}  // namespace yunfan
