#include "core/network/json_text.h"

#include <nlohmann/json.hpp>

#include "core/errors/format_exception.h"

namespace {

// Parsing is iterative, but copying or printing a value recurses once per level, so a hostile
// body nested a hundred thousand deep would overflow the stack later. No payload of the
// account service comes near this depth.
constexpr int kMaximumDepth = 256;

struct TooDeep {};

}  // namespace

nlohmann::json parseJsonText(const QString& text) {
  const std::string bytes = text.toStdString();
  try {
    return nlohmann::json::parse(
        bytes, [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
          const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                             event == nlohmann::json::parse_event_t::array_start;
          if (opens && depth >= kMaximumDepth) throw TooDeep{};
          return true;
        });
  } catch (const nlohmann::json::parse_error& error) {
    throw FormatException(QStringLiteral("Invalid JSON at byte %1").arg(error.byte));
  } catch (const TooDeep&) {
    throw FormatException(QStringLiteral("JSON nested deeper than %1 levels").arg(kMaximumDepth));
  } catch (const nlohmann::json::exception&) {
    // A number beyond the range of a double ("1e400") is out_of_range, not a parse error.
    throw FormatException(QStringLiteral("Invalid JSON number"));
  }
}
