#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/temporary_directory.h"

namespace yunfan::devserver {
class DevServer;
}  // namespace yunfan::devserver

namespace yunfan::testing {

// The development server running in this process on 127.0.0.1 (a free port) over a database file
// of its own, which the yunfan_devserver program can open too; plus a small HTTP client for it.
class RunningDevServer {
 public:
  struct Answer {
    int status = 0;
    nlohmann::json body;  // null when the body is empty or not JSON
    std::string text;
  };
  struct CommandResult {
    int exit_code = -1;
    std::string output;
  };

  RunningDevServer();
  ~RunningDevServer();

  std::string BaseUrl() const;
  std::string DatabasePath() const;

  Answer Call(const std::string& method, const std::string& path,
              const std::optional<nlohmann::json>& body = std::nullopt,
              const std::string& access_token = "");
  // Sends `raw` as the body text (with a JSON content type), however malformed.
  Answer CallRaw(const std::string& method, const std::string& path, const std::string& raw,
                 const std::string& access_token = "");

  // The newest code mailed to `email` for `purpose` ("registration" or "password_reset").
  std::string MailedCode(const std::string& email, const std::string& purpose);
  // Registers `email` through the mailed code on `device_id`; returns the "data" object
  // {"user", "tokens"}.
  nlohmann::json RegisterAccount(const std::string& email, const std::string& password,
                                 const std::string& device_id);

  // Runs the yunfan_devserver program with `arguments` and "--db" this server's database.
  CommandResult RunCommand(const std::vector<std::string>& arguments) const;

 private:
  TemporaryDirectory folder_;
  std::unique_ptr<devserver::DevServer> server_;
  int port_ = -1;
};

}  // namespace yunfan::testing
