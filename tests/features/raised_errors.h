/*
 * Rethrows a captured exception pointer so that a test can look at the exception's type, text and
 * cause, none of which the pointer itself gives out. The two checkers turn a missing or different
 * error into a recorded test failure, while CauseOf unwraps one level and yields another pointer
 * that can be rethrown in turn.
 */
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "core/errors/app_exception.h"
#include "core/errors/error_text.h"
#include "core/errors/format_exception.h"

namespace yunfan::testing {

// Checks that `error` is an AppException of `type` with `message`.
inline void ExpectAppException(const std::exception_ptr& error, AppExceptionType type,
                               const std::string& message) {
  // Rethrowing null is undefined, so this leaves the helper first; the calling test still runs on.
  ASSERT_NE(error, nullptr) << "nothing was raised";
  try {
    std::rethrow_exception(error);
  } catch (const AppException& raised) {
    EXPECT_EQ(raised.type(), type) << raised.what();
    EXPECT_EQ(raised.message().toStdString(), message);
  } catch (const std::exception& other) {
    ADD_FAILURE() << "raised " << other.what();
  }
}

// Checks that `error` is a FormatException with `message`.
inline void ExpectFormatException(const std::exception_ptr& error, const std::string& message) {
  ASSERT_NE(error, nullptr) << "nothing was raised";
  try {
    std::rethrow_exception(error);
  } catch (const FormatException& raised) {
    EXPECT_EQ(raised.message().toStdString(), message);
  } catch (const std::exception& other) {
    ADD_FAILURE() << "raised " << other.what();
  }
}

// The cause an AppException carries.
inline std::exception_ptr CauseOf(const std::exception_ptr& error) {
  try {
    // `error` must not be null: nothing checks it before this rethrow.
    std::rethrow_exception(error);
  } catch (const AppException& raised) {
    return raised.cause();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace yunfan::testing
