#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace yunfan {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

// The value carried by the method channel: null, bool, 32- and 64-bit integers (kept apart,
// never widened), double, UTF-8 string, list and map keyed by values. Comparison is deep and
// total: doubles compare by their IEEE total order, so NaN equals itself and -0.0 differs from
// 0.0, which keeps map keys well ordered.
class EncodableValue {
 public:
  using Variant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double,
                               std::string, EncodableList, EncodableMap>;

  EncodableValue() = default;
  EncodableValue(std::nullptr_t) {}
  EncodableValue(bool value) : variant_(value) {}
  EncodableValue(std::int32_t value) : variant_(value) {}
  EncodableValue(std::int64_t value) : variant_(value) {}
  EncodableValue(double value) : variant_(value) {}
  EncodableValue(std::string value) : variant_(std::move(value)) {}
  // Without this a string literal would pick the bool alternative.
  EncodableValue(const char* value) : variant_(std::string(value)) {}
  EncodableValue(EncodableList value) : variant_(std::move(value)) {}
  EncodableValue(EncodableMap value) : variant_(std::move(value)) {}

  bool IsNull() const { return std::holds_alternative<std::monostate>(variant_); }
  template <typename T>
  bool Is() const {
    return std::holds_alternative<T>(variant_);
  }
  // The held T; the value must hold one.
  template <typename T>
  const T& Get() const {
    return *std::get_if<T>(&variant_);
  }
  template <typename T>
  T& Get() {
    return *std::get_if<T>(&variant_);
  }
  // The held T, or nullptr when the value holds another type.
  template <typename T>
  const T* GetIf() const {
    return std::get_if<T>(&variant_);
  }
  template <typename T>
  T* GetIf() {
    return std::get_if<T>(&variant_);
  }

  std::size_t index() const { return variant_.index(); }
  const Variant& variant() const { return variant_; }

  friend bool operator==(const EncodableValue& left, const EncodableValue& right);
  friend bool operator<(const EncodableValue& left, const EncodableValue& right);
  friend bool operator!=(const EncodableValue& left, const EncodableValue& right) {
    return !(left == right);
  }

 private:
  Variant variant_;
};

// The map entry whose key is the string `key`, or nullptr. Keys of other types never match.
const EncodableValue* FindMapEntry(const EncodableMap& map, const std::string& key);

}  // namespace yunfan
