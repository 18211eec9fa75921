#pragma once

#include <QList>
#include <QString>
#include <chrono>
#include <memory>

#include "core/network/http_client.h"
#include "features/countries/domain/country_summary.h"

// Reads the service's public catalogue of exit countries. Must outlive every call it started.
class CountriesRepository {
 public:
  explicit CountriesRepository(
      QString baseUrl, std::chrono::milliseconds requestTimeout = HttpClient::kDefaultTimeout);
  ~CountriesRepository();
  CountriesRepository(const CountriesRepository&) = delete;
  CountriesRepository& operator=(const CountriesRepository&) = delete;

  // The catalogue in the service's order, skipping entries that are not objects. Raises the
  // envelope's AppException unchanged, network "Timed out loading countries." on a time-out and
  // network "Failed to load countries." for anything else, a malformed entry included.
  QCoro::Task<QList<CountrySummary>> listCountries();

  // The catalogue, or an empty list instead of any error.
  QCoro::Task<QList<CountrySummary>> listCountriesSafe();

 private:
  std::unique_ptr<HttpClient> _client;
};
