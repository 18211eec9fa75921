#include "core/network/json_text.h"

#include <nlohmann/json.hpp>

#include "core/errors/format_exception.h"

namespace {

// Far deeper than any answer of ours; the library's parser and copies recurse per level, so a
// hostile body of a few hundred kilobytes of brackets would otherwise exhaust the stack.
constexpr int kMaxDepth = 512;

}  // namespace

nlohmann::json parseJsonText(const QString& text) {
  try {
    return nlohmann::json::parse(text.toStdString(), [](int depth, nlohmann::json::parse_event_t,
                                                        nlohmann::json&) {
      if (depth > kMaxDepth) {
        throw FormatException(QStringLiteral("JSON nested deeper than %1 levels").arg(kMaxDepth));
      }
      return true;
    });
  } catch (const nlohmann::json::parse_error& error) {
    throw FormatException(QStringLiteral("Invalid JSON at byte %1").arg(error.byte));
  } catch (const nlohmann::json::exception&) {
    // A number beyond the range of a double ("1e400") is out_of_range, not a parse error.
    throw FormatException(QStringLiteral("Invalid JSON number"));
  }
}
