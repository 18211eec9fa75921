/*
 * Turns a status and body into either decoded JSON or an AppException. ensureSuccess runs first
 * and picks the error kind from the status; dataObject or dataList then takes the payload out of
 * the JSON it returned. serverText reads error bodies without raising, so a broken body never
 * hides the HTTP status.
 */
#include "core/network/api_envelope.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "core/errors/app_exception.h"
#include "core/errors/format_exception.h"
#include "core/network/json_text.h"

namespace {

// A non-empty string member of an error body that is a JSON object.
std::optional<QString> serverText(const QString& body, const char* name) {
  if (body.isEmpty()) return std::nullopt;
  nlohmann::json decoded;
  try {
    decoded = parseJsonText(body);
  } catch (const FormatException&) {
    // An error body may be plain text or HTML; the caller then uses its own wording.
    return std::nullopt;
  }
  if (!decoded.is_object()) return std::nullopt;
  const auto member = decoded.find(name);
  if (member == decoded.end() || !member->is_string()) return std::nullopt;
  const auto& text = member->get_ref<const std::string&>();
  // An empty text counts as absent, so value_or picks the fallback.
  if (text.empty()) return std::nullopt;
  return QString::fromStdString(text);
}

}  // namespace

nlohmann::json ApiEnvelope::ensureSuccess(int statusCode, const QString& body,
                                          const QString& action) {
  if (statusCode >= 200 && statusCode < 300) {
    if (body.isEmpty()) return nlohmann::json::object();
    try {
      return parseJsonText(body);
    } catch (const FormatException&) {
      // The parse error stays attached as the cause, while the message names only the action.
      throw AppException(
          AppExceptionType::unexpected,
          QStringLiteral("Received a malformed response while ") + action + QStringLiteral("."),
          {.cause = std::current_exception()});
    }
  }

  const std::optional<QString> message = serverText(body, "message");
  const QString fallback = QStringLiteral("HTTP ") + QString::number(statusCode);
  const QString serverFailed =
      QStringLiteral("The server failed while ") + action + QStringLiteral(".");
  const AppException::Extras extras{.statusCode = statusCode,
                                    .serviceCode = serverText(body, "code")};
  // Must precede the 4xx range below, which would report these two as api.
  if (statusCode == 401 || statusCode == 403) {
    throw AppException(AppExceptionType::unauthorized, message.value_or(fallback), extras);
  }
  // A 404 with {"message":"Gone"} reads "Gone"; with an empty body it reads "HTTP 404".
  if (statusCode >= 400 && statusCode < 500) {
    throw AppException(AppExceptionType::api, message.value_or(fallback), extras);
  }
  if (statusCode == 503) {
    throw AppException(AppExceptionType::api, message.value_or(serverFailed), extras);
  }
  // Takes other 5xx and also 1xx and 3xx; the server's message is dropped, but extras keeps its
  // code.
  throw AppException(AppExceptionType::api, serverFailed, extras);
}

nlohmann::json ApiEnvelope::dataObject(const nlohmann::json& decoded) {
  if (!decoded.is_object()) {
    throw AppException(AppExceptionType::unexpected,
                       QStringLiteral("Expected a JSON object response."));
  }
  const auto data = decoded.find("data");
  // {"data":{"id":1}} gives {"id":1}; {"data":null,"id":1} comes back whole.
  if (data != decoded.end() && data->is_object()) return *data;
  return decoded;
}

nlohmann::json ApiEnvelope::dataList(const nlohmann::json& decoded) {
  if (decoded.is_array()) return decoded;
  if (decoded.is_object()) {
    const auto data = decoded.find("data");
    if (data == decoded.end() || data->is_null()) return nlohmann::json::array();
    // A "data" of another type, such as a string, falls through to the throw.
    if (data->is_array()) return *data;
  }
  throw AppException(AppExceptionType::unexpected,
                     QStringLiteral("Expected a JSON array response."));
}
