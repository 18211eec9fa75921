/*
 * Runs catalogue requests as coroutines and publishes their state through changed(), once when
 * waiting begins and again when the outcome is stored. A generation counter ties each outcome to
 * the start that asked for it.
 */
#include "features/countries/presentation/countries_request.h"

#include <qcoro/qcorotask.h>
#include <QPointer>

#include "core/errors/app_exception.h"
#include "core/errors/user_error.h"
#include "features/countries/data/countries_repository.h"

QCoro::Task<void> CountriesRequest::start(CountriesRepository* repository) {
  const int generation = ++_generation;
  _waiting = true;
  // The previous outcome stays on screen while the new request waits, as a refresh should.
  emit changed();
  if (repository == nullptr) {
    _waiting = false;
    _countries.emplace();
    emit changed();
    co_return;
  }
  QPointer<CountriesRequest> self(this);
  std::optional<QList<CountrySummary>> countries;
  std::optional<QString> error;
  try {
    countries = co_await repository->listCountries();
  } catch (const AppException& failure) {
    error = userMessage(failure);
  } catch (const std::exception& failure) {
    error = QString::fromUtf8(failure.what());
  }
  // The guard comes first, since reading _generation after this object is gone would touch freed
  // memory. If start runs twice, the first call holds 1, finds 2 and leaves the state alone.
  if (!self || generation != _generation) co_return;
  _waiting = false;
  _countries = std::move(countries);
  _error = std::move(error);
  emit changed();
}
