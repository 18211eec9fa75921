/*
 * Converts a postponed release to and from its stored JSON text. Reading is lenient about the time
 * but strict about the code, since a record without a usable code names no release.
 */
#include "features/updates/domain/update_dismissal.h"

#include <cstdint>
#include <nlohmann/json.hpp>

#include "core/errors/format_exception.h"
#include "core/network/json_text.h"
#include "core/utils/iso_date_time.h"

std::optional<UpdateDismissal> readUpdateDismissal(const QString& text) {
  nlohmann::json record;
  try {
    record = parseJsonText(text);
  } catch (const FormatException&) {
    return std::nullopt;
  }
  if (!record.is_object()) return std::nullopt;
  const auto code = record.find("code");
  if (code == record.end() || !code->is_number_integer()) return std::nullopt;
  // Unsigned values pass the integer test too; those above INT64_MAX would wrap to a negative
  // code.
  if (code->is_number_unsigned() &&
      code->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  UpdateDismissal dismissal{code->get<qint64>(), std::nullopt};
  const auto at = record.find("at");
  if (at != record.end() && at->is_string()) {
    dismissal.at = parseIsoDateTime(QString::fromStdString(at->get_ref<const std::string&>()));
  }
  return dismissal;
}

QString writeUpdateDismissal(qint64 code, const QDateTime& at) {
  // The ordered type writes the keys as inserted, "code" before "at".
  nlohmann::ordered_json record;
  record["code"] = code;
  record["at"] = at.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
  return QString::fromStdString(record.dump());
}
