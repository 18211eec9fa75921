#include "core/network/json_text.h"

#include <nlohmann/json.hpp>

#include "core/errors/format_exception.h"

nlohmann::json parseJsonText(const QString& text) {
  try {
    return nlohmann::json::parse(text.toStdString());
  } catch (const nlohmann::json::parse_error& error) {
    throw FormatException(QStringLiteral("Invalid JSON at byte %1").arg(error.byte));
  }
}
