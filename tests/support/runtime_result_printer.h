/*
 * Turns engine values, failures and results into readable text for GoogleTest, which finds PrintTo
 * overloads by argument-dependent lookup. The overload for values recurses into lists and maps,
 * and the one for results is built from the other two.
 */
#pragma once

#include <ostream>
#include <type_traits>
#include <variant>

#include "engine/runtime_result.h"

namespace yunfan {

// Lets test failures show values and results as text instead of bytes.
inline void PrintTo(const EncodableValue& value, std::ostream* out) {
  std::visit(
      [out](const auto& item) {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          *out << "null";
        } else if constexpr (std::is_same_v<T, std::string>) {
          *out << '"' << item << '"';
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          *out << '[';
          // A space follows each element, the last one too, so a list of 1 and 2 prints as [1 2 ].
          for (const auto& element : item) PrintTo(element, out), *out << ' ';
          *out << ']';
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          *out << '{';
          for (const auto& [key, entry] : item) {
            PrintTo(key, out), *out << ": ", PrintTo(entry, out), *out << ' ';
          }
          *out << '}';
        } else {
          *out << item;
        }
      },
      value.variant());
}

inline void PrintTo(const EngineFailure& failure, std::ostream* out) {
  *out << "code=\"" << failure.code << "\" message=\"" << failure.message << "\" details=\""
       << failure.details << '"';
}

inline void PrintTo(const RuntimeResult& result, std::ostream* out) {
  *out << (result.ok ? "ok " : "failure ");
  // The failure and the value are both printed whatever `ok` says, so a result that carries an
  // unexpected one shows it.
  PrintTo(result.failure(), out);
  *out << " value=";
  PrintTo(result.value, out);
}

}  // namespace yunfan
