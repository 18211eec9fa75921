#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

#include "features/countries/domain/country_summary.h"

class CountriesRepository;

namespace QCoro {
template <typename T>
class Task;
}  // namespace QCoro

// A page's one catalogue request: waiting, then its countries or its error text. Failures are not
// swallowed: an unreachable service must read as such, not as an empty catalogue. A new request
// replaces the old one, whose late outcome is dropped.
class CountriesRequest : public QObject {
  Q_OBJECT

 public:
  explicit CountriesRequest(QObject* parent = nullptr) : QObject(parent) {}

  // Starts a request on `repository` (which must outlive it); completes when it has finished or
  // was replaced.
  QCoro::Task<void> start(CountriesRepository* repository);

  bool waiting() const { return _waiting; }
  // Waiting without data from an earlier request.
  bool loading() const { return _waiting && !_countries; }
  const std::optional<QList<CountrySummary>>& countries() const { return _countries; }
  const std::optional<QString>& error() const { return _error; }

 signals:
  void changed();

 private:
  int _generation = 0;
  bool _waiting = false;
  std::optional<QList<CountrySummary>> _countries;
  std::optional<QString> _error;
};
