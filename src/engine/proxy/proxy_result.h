#pragma once

#include <string>

namespace yunfan {

// The outcome of a system proxy operation: on failure a stable snake_case `code` and an English
// `message`, both empty on success.
struct ProxyResult {
  bool ok = false;
  std::string code;
  std::string message;

  static ProxyResult Success() { return {.ok = true, .code = {}, .message = {}}; }

  static ProxyResult Failure(std::string code, std::string message) {
    return {.ok = false, .code = std::move(code), .message = std::move(message)};
  }

  friend bool operator==(const ProxyResult&, const ProxyResult&) = default;
};

}  // namespace yunfan
