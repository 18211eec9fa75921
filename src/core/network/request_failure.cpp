/*
 * Rethrows the exception being handled so that the catch clauses can sort it by type.
 */
#include "core/network/request_failure.h"

#include <exception>

#include "core/network/http_errors.h"

AppException requestFailure(const RequestFailureTexts& texts) {
  const std::exception_ptr cause = std::current_exception();
  if (!cause) return AppException(AppExceptionType::network, texts.failed);
  try {
    std::rethrow_exception(cause);
  } catch (const AppException& error) {
    // Keeps the kind, message and status that ensureSuccess chose, instead of a network text.
    return error;
  } catch (const HttpTimeoutError&) {
    return AppException(AppExceptionType::network, texts.timedOut, {.cause = cause});
  } catch (...) {
    return AppException(AppExceptionType::network, texts.failed, {.cause = cause});
  }
}
