/*
 * Runs CountriesRepository against a scripted local HTTP server and checks what it makes of each
 * answer. A test scripts the answer for the countries path first, then awaits a call and inspects
 * either the parsed list or the exception. listCountries reports failures as an AppException with
 * a type, a message and a cause, while listCountriesSafe turns the same failures into an empty
 * list. The failure cases are a table, run once per row against both calls.
 */
#include "features/countries/data/countries_repository.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/errors/app_exception.h"
#include "core/errors/format_exception.h"
#include "core/network/http_errors.h"
#include "support/scripted_http_server.h"
#include "support/task_outcome.h"

namespace yunfan::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kCountriesPath[] = "/api/v1/countries";
using Answer = ScriptedHttpServer::Answer;

class CountriesRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against an
    // empty address.
    ASSERT_FALSE(server.baseUrl().isEmpty());
    repository = std::make_unique<CountriesRepository>(server.baseUrl(), kRequestLimit);
  }

  // What listCountries raised; a runtime_error, which no test catches, when it returned.
  std::exception_ptr ListError() {
    // The repository is passed as a parameter because a coroutine copies its parameters into its
    // frame. A capture would live in the temporary lambda, which is gone once this statement ends,
    // while a suspended task might still need it.
    std::exception_ptr raised =
        AwaitError([](CountriesRepository* repository) -> QCoro::Task<void> {
          co_await repository->listCountries();
        }(repository.get()));
    return raised ? raised : std::make_exception_ptr(std::runtime_error("listCountries returned"));
  }

  QStringList Codes(const QList<CountrySummary>& countries) {
    QStringList codes;
    for (const CountrySummary& country : countries) codes << country.code();
    return codes;
  }

  // Declared before the repository so that it is destroyed after it.
  ScriptedHttpServer server;
  std::unique_ptr<CountriesRepository> repository;
};

TEST_F(CountriesRepositoryTest, ReadsTheCatalogueInServiceOrderWithoutATokenSkippingNonObjects) {
  // Four entries go in and two come out: the bare string "HK" and the null are dropped without an
  // error. US stays ahead of HK, which shows that the list is not sorted by code.
  server.script("GET", kCountriesPath,
                Answer{.body = R"({"data":[{"code":"US","name":"United States"},"HK",null,
                                  {"code":"HK","name":"Hong Kong","flag_emoji":"🇭🇰"}]})"});
  const QList<CountrySummary> countries = AwaitValue(repository->listCountries());
  EXPECT_EQ(Codes(countries), QStringList({"US", "HK"}));
  EXPECT_EQ(countries[1].flagEmoji(), QStringLiteral("🇭🇰"));
  const auto requests = server.requests();
  // Fatal, because the lines below index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_FALSE(requests[0].hasHeader("Authorization"));
}

TEST_F(CountriesRepositoryTest, ABareListAndANullDataAreCatalogues) {
  server.script("GET", kCountriesPath, Answer{.body = R"([{"code":"SG","name":"Singapore"}])"});
  EXPECT_EQ(Codes(AwaitValue(repository->listCountries())), QStringList({"SG"}));
  // A null data value means an empty catalogue, whereas an object there is an error, as the
  // NotAList row shows.
  server.script("GET", kCountriesPath, Answer{.body = R"({"data":null})"});
  EXPECT_TRUE(AwaitValue(repository->listCountries()).isEmpty());
}

struct ListFailure {
  // Becomes the suffix of the test name, so it must be unique and purely alphanumeric.
  const char* name;
  Answer answer;
  AppExceptionType type;
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of dumping
// the struct's bytes.
void PrintTo(const ListFailure& c, std::ostream* os) {
  *os << c.name;
}

class ListFailures : public CountriesRepositoryTest,
                     public ::testing::WithParamInterface<ListFailure> {};

TEST_P(ListFailures, FailTheWholeCatalogueAndTheSafeVariantReadsThemAsEmpty) {
  // Both calls below depend on this one scripted answer.
  server.script("GET", kCountriesPath, GetParam().answer);
  try {
    std::rethrow_exception(ListError());
  } catch (const AppException& error) {
    EXPECT_EQ(error.type(), GetParam().type);
    EXPECT_EQ(error.message().toStdString(), GetParam().message);
  }
  EXPECT_TRUE(AwaitValue(repository->listCountriesSafe()).isEmpty());
}

// An object without a name fails the whole list, unlike a non-object entry, and is reported as a
// network error. DeeplyNested sends 100000 brackets each way and expects an ordinary
// malformed-response error, so parsing must not exhaust the stack. Stalled carries a valid body,
// "[]", so only the delay can make it fail; kStall therefore has to outlast kRequestLimit.
INSTANTIATE_TEST_SUITE_P(
    Answers, ListFailures,
    ::testing::Values(ListFailure{"ServerError", Answer{.status = 500}, AppExceptionType::api,
                                  "The server failed while loading countries."},
                      ListFailure{"NotFoundWithAMessage",
                                  Answer{.status = 404, .body = R"({"message":"no catalogue"})"},
                                  AppExceptionType::api, "no catalogue"},
                      ListFailure{"NotJson", Answer{.body = "<html>"}, AppExceptionType::unexpected,
                                  "Received a malformed response while loading countries."},
                      ListFailure{"DeeplyNested",
                                  Answer{.body = R"({"data":)" + std::string(100000, '[') +
                                                 std::string(100000, ']') + "}"},
                                  AppExceptionType::unexpected,
                                  "Received a malformed response while loading countries."},
                      ListFailure{"NotAList", Answer{.body = R"({"data":{"code":"HK"}})"},
                                  AppExceptionType::unexpected, "Expected a JSON array response."},
                      ListFailure{
                          "OneEntryWithoutName",
                          Answer{.body = R"([{"code":"HK","name":"Hong Kong"},{"code":"SG"}])"},
                          AppExceptionType::network, "Failed to load countries."},
                      ListFailure{"Stalled", Answer{.body = "[]", .delay = kStall},
                                  AppExceptionType::network, "Timed out loading countries."}),
    [](const auto& info) { return std::string(info.param.name); });

// Two different faults end in the same message, "Failed to load countries.", so the cause is what
// tells a bad entry from a failed connection.
TEST_F(CountriesRepositoryTest, FailuresKeepTheirUnderlyingCause) {
  server.script("GET", kCountriesPath, Answer{.body = R"([{"code":"HK"}])"});
  try {
    std::rethrow_exception(ListError());
  } catch (const AppException& error) {
    EXPECT_THROW(std::rethrow_exception(error.cause()), FormatException);
  }
  // Replaces the fixture's repository with one aimed at a local port where no service is expected,
  // so the request fails in transport before any answer exists.
  repository =
      std::make_unique<CountriesRepository>(QStringLiteral("http://127.0.0.1:1"), kRequestLimit);
  try {
    std::rethrow_exception(ListError());
  } catch (const AppException& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Failed to load countries."));
    EXPECT_THROW(std::rethrow_exception(error.cause()), HttpTransportError);
  }
}

}  // namespace
}  // namespace yunfan::testing
