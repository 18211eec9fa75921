#pragma once

#include <QString>
#include <exception>

// The two parts of a failure notice, also used alone by the account and billing parts.
namespace failure_text {

// The code shown for a failure: the native code behind an AppException or of a platform error,
// an AppException's status or kind name, "state_error", or the error type's name (as the
// compiler spells it, for errors of no kind the application knows).
QString _errorCode(const std::exception_ptr& error);

// The message shown for a failure: an AppException's message, a platform error's message (its
// code without one), otherwise the error's text form ("Bad state: …" for a state error).
QString _errorMessage(const std::exception_ptr& error);

// A failure notice without a code: the application's Chinese text where it has one, else
// `_errorMessage`.
QString userFailureMessage(const std::exception_ptr& error);

}  // namespace failure_text

// "连接失败（错误码：" + code + "）" + message; where the application has a Chinese text for the
// failure, that text first and the English message below it as the detail.
QString connectionFailureText(const std::exception_ptr& error);
