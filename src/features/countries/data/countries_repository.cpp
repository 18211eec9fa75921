/*
 * Fetches the country catalogue and turns its JSON entries into CountrySummary values; the safe
 * variant wraps the plain one and trades errors for an empty list.
 */
#include "features/countries/data/countries_repository.h"

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "core/network/api_envelope.h"
#include "core/network/request_failure.h"

namespace {

constexpr char kCountriesPath[] = "/api/v1/countries";

}  // namespace

CountriesRepository::CountriesRepository(QString baseUrl, std::chrono::milliseconds requestTimeout)
    : _client(std::make_unique<HttpClient>(std::move(baseUrl), requestTimeout)) {}

CountriesRepository::~CountriesRepository() = default;

QCoro::Task<QList<CountrySummary>> CountriesRepository::listCountries() {
  try {
    // The catalogue is public: no token goes with it.
    const HttpResponse response = co_await _client->get(kCountriesPath);
    const nlohmann::json entries = ApiEnvelope::dataList(ApiEnvelope::ensureSuccess(
        response.statusCode, response.body, QStringLiteral("loading countries")));
    QList<CountrySummary> countries;
    for (const nlohmann::json& entry : entries) {
      // An array of an object, a number and another object gives two countries. An exception from
      // fromJson() instead ends the whole listing through the handler below.
      if (entry.is_object()) countries.append(CountrySummary::fromJson(entry));
    }
    co_return countries;
  } catch (...) {
    throw requestFailure({.timedOut = QStringLiteral("Timed out loading countries."),
                          .failed = QStringLiteral("Failed to load countries.")});
  }
}

QCoro::Task<QList<CountrySummary>> CountriesRepository::listCountriesSafe() {
  try {
    // The await has to stand inside the try: a failure of the inner task is raised again at this
    // point, where the handler can catch it.
    co_return co_await listCountries();
  } catch (...) {
    co_return QList<CountrySummary>();
  }
}
