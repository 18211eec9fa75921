#pragma once

// Helpers of the entries that feed the application's decoders.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/errors/app_exception.h"
#include "core/errors/format_exception.h"
#include "core/network/json_text.h"

namespace fuzz {

inline void Check(bool condition) {
  if (!condition) std::abort();
}

inline QString Text(const std::uint8_t* data, std::size_t size) {
  return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The bytes as the application reads a body: UTF-8 text parsed as JSON; nothing if it is not.
inline std::optional<nlohmann::json> Json(const std::uint8_t* data, std::size_t size) {
  try {
    return parseJsonText(Text(data, size));
  } catch (const FormatException&) {
    return std::nullopt;
  }
}

// What a value writes, read back as the service would send it.
inline nlohmann::json Reread(const nlohmann::ordered_json& written) {
  return nlohmann::json::parse(written.dump());
}

// Runs a decoder; the only errors it may raise are the application's own, which its callers
// handle. Anything else escapes and ends the run as a finding. True when it returned.
template <typename Decode>
bool Decodes(Decode&& decode) {
  try {
    decode();
    return true;
  } catch (const FormatException&) {
  } catch (const AppException&) {
  }
  return false;
}

}  // namespace fuzz
