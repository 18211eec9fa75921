/*
 * Drives the two steps that turn an HTTP answer into a payload. ensureSuccess takes the status,
 * the body and a phrase for the action, and returns the parsed JSON or throws an AppException that
 * words the failure; dataObject and dataList then take the payload out of an optional data
 * wrapper. Two tables feed one test body each, and separate tests cover the cause kept for a
 * malformed body and the limit on nesting.
 */
#include "core/network/api_envelope.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "core/errors/app_exception.h"
#include "core/errors/format_exception.h"

namespace {

using nlohmann::json;

struct StatusCase {
  const char* name;
  int status;
  const char* body;
  // Absent for a success; the decoded value is then `decoded`.
  std::optional<AppExceptionType> kind;
  const char* text;  // the message, or the decoded body's JSON text on success
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << c.name;
}

class EnsureSuccess : public ::testing::TestWithParam<StatusCase> {};

TEST_P(EnsureSuccess, JudgesTheStatusAndBody) {
  const StatusCase& c = GetParam();
  // No kind means success. The result is compared by its compact dump, so an empty body must have
  // become an empty object and not null, which has a row of its own.
  if (!c.kind) {
    EXPECT_EQ(ApiEnvelope::ensureSuccess(c.status, QString::fromUtf8(c.body), "signing in").dump(),
              c.text);
    return;
  }
  try {
    ApiEnvelope::ensureSuccess(c.status, QString::fromUtf8(c.body), "signing in");
    FAIL() << "no exception";
  } catch (const AppException& error) {
    EXPECT_EQ(error.type(), *c.kind);
    EXPECT_EQ(error.message().toStdString(), c.text);
    // A 2xx answer fails on its body and not on its status, so the error carries no status code: a
    // 200 with an HTML body reports none, while a 422 reports 422.
    if (c.status >= 200 && c.status < 300) {
      EXPECT_EQ(error.statusCode(), std::nullopt);
    } else {
      EXPECT_EQ(error.statusCode(), c.status);
    }
  }
}

constexpr auto kUnauthorized = AppExceptionType::unauthorized;
constexpr auto kApi = AppExceptionType::api;
constexpr auto kUnexpected = AppExceptionType::unexpected;
// Ends with the action phrase that JudgesTheStatusAndBody passes, so the two must change together.
constexpr char kServerFailed[] = "The server failed while signing in.";

// 401 and 403 become unauthorized, the other 4xx rows api. Both use the message of an object body
// when it is a non-empty string, without trimming it, and otherwise fall back to the number: 422
// with {"message":5} gives "HTTP 422". Of the remaining failing statuses only 503 uses the
// message; 500, 504, 302 and 101 give the general sentence. The case names become parts of test
// names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    StatusTable, EnsureSuccess,
    ::testing::Values(
        StatusCase{"EmptyNoContent", 204, "", std::nullopt, "{}"},
        StatusCase{"EmptyOk", 200, "", std::nullopt, "{}"},
        StatusCase{"Array", 200, "[1,2]", std::nullopt, "[1,2]"},
        StatusCase{"String", 201, "\"ok\"", std::nullopt, "\"ok\""},
        StatusCase{"Null", 200, "null", std::nullopt, "null"},
        StatusCase{"NotJson", 200, "<html>", kUnexpected,
                   "Received a malformed response while signing in."},
        StatusCase{"UnauthorizedWithMessage", 401, R"({"message":"Bad password"})", kUnauthorized,
                   "Bad password"},
        StatusCase{"UnauthorizedEmpty", 401, "", kUnauthorized, "HTTP 401"},
        StatusCase{"ForbiddenUntrimmed", 403, R"({"message":" 账号已停用 "})", kUnauthorized,
                   " 账号已停用 "},
        StatusCase{"PaymentRequired", 402, R"({"message":"Plan expired"})", kApi, "Plan expired"},
        StatusCase{"BadRequestNotJson", 400, "oops", kApi, "HTTP 400"},
        StatusCase{"EmptyMessage", 422, R"({"message":""})", kApi, "HTTP 422"},
        StatusCase{"NumberMessage", 422, R"({"message":5})", kApi, "HTTP 422"},
        StatusCase{"ArrayBody", 404, R"(["message"])", kApi, "HTTP 404"},
        StatusCase{"TooMany", 429, R"({"message":"Slow down"})", kApi, "Slow down"},
        StatusCase{"ServerErrorIgnoresMessage", 500, R"({"message":"db down"})", kApi,
                   kServerFailed},
        StatusCase{"UnavailableUsesMessage", 503, R"({"message":"Maintenance"})", kApi,
                   "Maintenance"},
        StatusCase{"UnavailableWithoutMessage", 503, "", kApi, kServerFailed},
        StatusCase{"GatewayTimeout", 504, R"({"message":"late"})", kApi, kServerFailed},
        StatusCase{"Redirect", 302, "", kApi, kServerFailed},
        StatusCase{"Informational", 101, "", kApi, kServerFailed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApiEnvelope, MalformedBodyKeepsTheFormatErrorAsCause) {
  try {
    ApiEnvelope::ensureSuccess(200, "{", "loading countries");
    FAIL() << "no exception";
  } catch (const AppException& error) {
    EXPECT_EQ(error.message().toStdString(),
              "Received a malformed response while loading countries.");
    // The message gives no parsing detail, so the parser's own error has to stay reachable through
    // the cause.
    EXPECT_THROW(std::rethrow_exception(error.cause()), FormatException);
  }
}

TEST(ApiEnvelope, ABodyNestedTooDeepToCopySafelyIsMalformed) {
  const auto nested = [](int depth) {
    // Depth 2 gives [[]], which is well-formed JSON, so depth is the only ground for refusing it.
    return QString(depth, QLatin1Char('[')) + QString(depth, QLatin1Char(']'));
  };
  const json accepted = ApiEnvelope::ensureSuccess(200, nested(256), "loading countries");
  // At the accepted limit of 256 the outer array holds one element, the array with the other 255
  // levels.
  EXPECT_EQ(ApiEnvelope::dataList(accepted).size(), 1u);
  // 257 is the first depth past the limit; a million levels could exhaust the stack of code that
  // recursed once for each level.
  for (const int depth : {257, 1000000}) {
    try {
      ApiEnvelope::ensureSuccess(200, nested(depth), "loading countries");
      // Not fatal, so the loop still tries the other depth.
      ADD_FAILURE() << "accepted " << depth;
    } catch (const AppException& error) {
      EXPECT_EQ(error.message().toStdString(),
                "Received a malformed response while loading countries.");
    }
  }
}

struct UnwrapCase {
  const char* name;
  const char* decoded;
  const char* object;  // dataObject's result, or nullptr when it raises
  const char* list;    // dataList's result, or nullptr when it raises
};

void PrintTo(const UnwrapCase& c, std::ostream* os) {
  *os << c.name;
}

class Unwrap : public ::testing::TestWithParam<UnwrapCase> {};

TEST_P(Unwrap, TakesThePayloadOutOfTheEnvelope) {
  const UnwrapCase& c = GetParam();
  const json decoded = json::parse(c.decoded);
  // Each function is judged separately, because one body can suit one of them and make the other
  // raise: [1,2] is a list but no object.
  if (c.object) {
    EXPECT_EQ(ApiEnvelope::dataObject(decoded).dump(), c.object);
  } else {
    try {
      ApiEnvelope::dataObject(decoded);
      FAIL() << "no exception";
    } catch (const AppException& error) {
      EXPECT_EQ(error.type(), AppExceptionType::unexpected);
      EXPECT_EQ(error.message().toStdString(), "Expected a JSON object response.");
    }
  }
  if (c.list) {
    EXPECT_EQ(ApiEnvelope::dataList(decoded).dump(), c.list);
  } else {
    try {
      ApiEnvelope::dataList(decoded);
      FAIL() << "no exception";
    } catch (const AppException& error) {
      EXPECT_EQ(error.type(), AppExceptionType::unexpected);
      EXPECT_EQ(error.message().toStdString(), "Expected a JSON array response.");
    }
  }
}

// dataObject unwraps data only when it is an object, and otherwise returns the whole envelope, so
// {"data":3} comes back unchanged. dataList accepts a bare array or an array under data, reads
// missing or null data in an object as an empty list, and raises for data of another type, as
// {"data":3} shows.
INSTANTIATE_TEST_SUITE_P(
    Envelopes, Unwrap,
    ::testing::Values(UnwrapCase{"EmptyObject", "{}", "{}", "[]"},
                      UnwrapCase{"WrappedObject", R"({"data":{"a":1},"ok":true})", R"({"a":1})",
                                 nullptr},
                      UnwrapCase{"BareObject", R"({"a":1})", R"({"a":1})", "[]"},
                      UnwrapCase{"NullData", R"({"data":null})", R"({"data":null})", "[]"},
                      UnwrapCase{"NumberData", R"({"data":3})", R"({"data":3})", nullptr},
                      UnwrapCase{"ArrayData", R"({"data":[1]})", R"({"data":[1]})", "[1]"},
                      UnwrapCase{"BareArray", "[1,2]", nullptr, "[1,2]"},
                      UnwrapCase{"String", "\"x\"", nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
