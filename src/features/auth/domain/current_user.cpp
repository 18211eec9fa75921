/*
 * Turns the account part of a JSON payload into a value without setters, and back. fromJson()
 * checks and reads, and toJson() writes the first spelling of each key that fromJson() accepts, so
 * a written user can be read again.
 */
#include "features/auth/domain/current_user.h"

#include <nlohmann/json.hpp>

#include "core/errors/format_exception.h"
#include "core/utils/iso_date_time.h"
#include "core/utils/json_fields.h"

CurrentUser::CurrentUser(QString id, QString email, std::optional<QString> status,
                         std::optional<QString> planId, std::optional<QDateTime> expiresAt)
    : _id(std::move(id)),
      _email(std::move(email)),
      _status(std::move(status)),
      _planId(std::move(planId)),
      _expiresAt(std::move(expiresAt)) {}

CurrentUser CurrentUser::fromJson(const nlohmann::json& json) {
  std::optional<QString> id = firstString(json, {"id", "user_id"});
  std::optional<QString> email = firstString(json, {"email"});
  if (!id || !email) throw FormatException(QStringLiteral("Invalid current user payload."));
  // The id and e-mail are known to be present here, so they can be moved out; an absent status,
  // plan or expiry passes on as an empty optional.
  return CurrentUser(std::move(*id), std::move(*email), firstString(json, {"status"}),
                     firstString(json, {"plan_id", "planId"}),
                     firstDateTime(json, {"expires_at", "expiresAt"}));
}

nlohmann::ordered_json CurrentUser::toJson() const {
  nlohmann::ordered_json json;
  json["id"] = _id.toStdString();
  json["email"] = _email.toStdString();
  // An absent field leaves its key out instead of writing null.
  if (_status) json["status"] = _status->toStdString();
  if (_planId) json["plan_id"] = _planId->toStdString();
  if (_expiresAt) json["expires_at"] = formatIsoDateTimeUtc(*_expiresAt).toStdString();
  return json;
}

CurrentUser CurrentUser::copyWith(std::optional<QDateTime> expiresAt,
                                  std::optional<QString> planId) const {
  // Nothing falls back to the old values: copyWith(std::nullopt, "p") on a user with an expiry
  // gives one without.
  return CurrentUser(_id, _email, _status, std::move(planId), std::move(expiresAt));
}
