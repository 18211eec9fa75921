/*
 * Checks how requestFailure turns the exception in flight into an AppException. Converted raises
 * one inside a try block and calls requestFailure from the catch-all handler, because the
 * exception is not passed as an argument and can only be picked up while it is being handled. An
 * app exception must keep its type, message and status code; the others in the table must become
 * network errors.
 */
#include "core/network/request_failure.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/errors/format_exception.h"
#include "core/network/http_errors.h"

namespace {

const RequestFailureTexts kTexts{.timedOut = "Timed out loading plans.",
                                 .failed = "Failed to load plans."};

AppException Converted(const std::function<void()>& raise) {
  try {
    raise();
  } catch (...) {
    return requestFailure(kTexts);
  }
  // Reached only when raise returns normally, so a case that forgets to throw fails the test.
  throw std::logic_error("nothing was raised");
}

TEST(RequestFailure, KeepsAppExceptionsAndTurnsTheRestIntoNetworkErrorsWithTheirCause) {
  const AppException api = Converted(
      [] { throw AppException(AppExceptionType::api, "Plan retired", {.statusCode = 410}); });
  EXPECT_EQ(api.type(), AppExceptionType::api);
  EXPECT_EQ(api.message().toStdString(), "Plan retired");
  EXPECT_EQ(api.statusCode(), 410);

  struct Case {
    const char* name;
    std::function<void()> raise;
    const char* message;
  };
  for (const Case& each : {
           Case{"time-out", [] { throw HttpTimeoutError(15000); }, "Timed out loading plans."},
           Case{"transport", [] { throw HttpTransportError("refused"); }, "Failed to load plans."},
           Case{"format", [] { throw FormatException("Invalid plan"); }, "Failed to load plans."},
           Case{"oversized body", [] { throw HttpBodyTooLargeError(1024); },
                "Failed to load plans."},
       }) {
    SCOPED_TRACE(each.name);
    const AppException converted = Converted(each.raise);
    EXPECT_EQ(converted.type(), AppExceptionType::network);
    EXPECT_EQ(converted.message().toStdString(), each.message);
    // rethrow_exception needs a non-null pointer, so this asks for a stored cause, though not for
    // its exact type.
    EXPECT_THROW(std::rethrow_exception(converted.cause()), std::exception);
    EXPECT_EQ(converted.statusCode(), std::nullopt);
  }
}

}  // namespace
