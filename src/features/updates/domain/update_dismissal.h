#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The stored record of a postponed release: {"code": versionCode, "at": local time}.
struct UpdateDismissal {
  qint64 code;
  std::optional<QDateTime> at;
};

// The record when the text is a JSON object with an integer "code" in the range of qint64;
// "at" only when it is an ISO date-time string. Never raises.
std::optional<UpdateDismissal> readUpdateDismissal(const QString& text);

// The record's text, "at" in local time without a zone offset as it has always been written.
QString writeUpdateDismissal(qint64 code, const QDateTime& at);
