/*
 * Pins the text forms of the error types and the way Result picks a handler. AppException is
 * compared once through toString and once through what, so both must give the same form, in which
 * a nested cause appears by its own text. Result is folded with one handler for each outcome, and
 * what that handler returns is what fold yields.
 */
#include "core/errors/app_exception.h"

#include <gtest/gtest.h>

#include "core/errors/format_exception.h"
#include "core/errors/result.h"
#include "core/errors/state_error.h"

namespace {

// Taking the error by its deduced type keeps that concrete type in the pointer, so a later rethrow
// still reaches a handler for FormatException.
std::exception_ptr raised(auto error) {
  return std::make_exception_ptr(error);
}

TEST(AppException, TextFormNamesEveryFieldWithNullForAbsentOnes) {
  EXPECT_EQ(AppException(AppExceptionType::unauthorized, "Bad credentials", {.statusCode = 401})
                .toString()
                .toStdString(),
            "AppException(type: AppExceptionType.unauthorized, message: Bad credentials, "
            "statusCode: 401, details: null, cause: null)");
  EXPECT_STREQ(AppException(AppExceptionType::unexpected, "Received a malformed response.",
                            {.cause = raised(FormatException("Invalid JSON at byte 1"))})
                   .what(),
               "AppException(type: AppExceptionType.unexpected, message: Received a malformed "
               "response., statusCode: null, details: null, cause: FormatException: Invalid JSON "
               "at byte 1)");
}

// Both texts reach the user: a failed connect shows the state error's text form and the kind's
// name as its error code.
TEST(AppException, StateErrorsAndKindsReadAsTheUserSeesThem) {
  EXPECT_STREQ(StateError("Session is no longer valid.").what(),
               "Bad state: Session is no longer valid.");
  EXPECT_EQ(appExceptionTypeName(AppExceptionType::storage).toStdString(), "storage");
}

TEST(Result, FoldCallsExactlyTheMatchingHandler) {
  const Result<int> success = Success{7};
  const Result<int> failure = Failure{AppException(AppExceptionType::network, "offline")};
  const auto describe = [](const Result<int>& result) {
    return result.fold([](const AppException& error) { return error.message().toStdString(); },
                       [](int value) { return std::to_string(value); });
  };
  EXPECT_EQ(describe(success), "7");
  EXPECT_EQ(describe(failure), "offline");

  // A void success has no value to hand over, so its handler takes no argument.
  const Result<void> done = Success<void>{};
  EXPECT_TRUE(done.fold([](const AppException&) { return false; }, [] { return true; }));
}

}  // namespace
