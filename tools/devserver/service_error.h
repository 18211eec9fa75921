#pragma once

#include <stdexcept>
#include <string>

namespace yunfan::devserver {

// A refusal the client is meant to see: the HTTP status, a snake_case code and an English
// sentence, sent as the error envelope {"code", "message"}.
class ServiceError : public std::runtime_error {
 public:
  ServiceError(int status, std::string code, const std::string& message)
      : std::runtime_error(message), status_(status), code_(std::move(code)) {}

  int status() const { return status_; }
  const std::string& code() const { return code_; }

 private:
  int status_;
  std::string code_;
};

}  // namespace yunfan::devserver
