/*
 * Converts a catalogue entry between JSON and a comparable value. Code and name are mandatory when
 * reading, while the other three fields fall back to defaults. Writing uses the snake_case keys,
 * which reading accepts too.
 */
#include "features/countries/domain/country_summary.h"

#include <nlohmann/json.hpp>

#include "core/errors/format_exception.h"
#include "core/utils/json_fields.h"

CountrySummary::CountrySummary(QString code, QString name, QString flagEmoji, bool premiumOnly,
                               qint64 onlineCount)
    : _code(std::move(code)),
      _name(std::move(name)),
      _flagEmoji(std::move(flagEmoji)),
      _premiumOnly(premiumOnly),
      _onlineCount(onlineCount) {}

CountrySummary CountrySummary::fromJson(const nlohmann::json& json) {
  std::optional<QString> code = firstString(json, {"code"});
  std::optional<QString> name = firstString(json, {"name"});
  if (!code || !name) throw FormatException(QStringLiteral("Invalid country summary payload."));
  // A missing flag becomes an empty string, a missing premium mark false and a missing count 0, so
  // an entry with just code and name is accepted.
  return CountrySummary(std::move(*code), std::move(*name),
                        firstString(json, {"flag_emoji", "flagEmoji"}).value_or(QString()),
                        firstBool(json, {"premium_only", "premiumOnly"}).value_or(false),
                        firstInteger(json, {"online_count", "onlineCount"}).value_or(0));
}

// The ordered JSON type keeps the keys in the order they are assigned here.
nlohmann::ordered_json CountrySummary::toJson() const {
  nlohmann::ordered_json json;
  json["code"] = _code.toStdString();
  json["name"] = _name.toStdString();
  json["flag_emoji"] = _flagEmoji.toStdString();
  json["premium_only"] = _premiumOnly;
  json["online_count"] = _onlineCount;
  return json;
}
