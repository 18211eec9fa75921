#pragma once

#include <QDateTime>
#include <QString>
#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// Reading members of account-service objects: the first of `keys` whose value counts wins. A
// value counts only when it is a JSON string (and, for date-times, parses as ISO-8601); any
// other value is treated as absent and the next key is consulted.
std::optional<QString> firstString(const nlohmann::json& object,
                                   std::initializer_list<const char*> keys);
std::optional<QDateTime> firstDateTime(const nlohmann::json& object,
                                       std::initializer_list<const char*> keys);

// The first of `keys` holding a JSON number: an integer as it is, any other number truncated
// toward zero; values beyond the 64-bit range saturate. Other types count as absent.
std::optional<qint64> firstInteger(const nlohmann::json& object,
                                   std::initializer_list<const char*> keys);

// The first of `keys` holding JSON true or false; other types count as absent.
std::optional<bool> firstBool(const nlohmann::json& object,
                              std::initializer_list<const char*> keys);
