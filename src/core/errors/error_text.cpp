/*
 * Rethrows a captured exception to reach its text, since an exception_ptr cannot be inspected
 * directly.
 */
#include "core/errors/error_text.h"

QString errorText(const std::exception_ptr& error) {
  if (!error) return QStringLiteral("null");
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& exception) {
    return QString::fromUtf8(exception.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}
