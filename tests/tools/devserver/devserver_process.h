#pragma once

#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace yunfan::testing {

// The yunfan_devserver program running on 127.0.0.1 over a database of the caller's choosing
// (":memory:" by default), plus blocking calls to its endpoints. On Linux it is a child process;
// under Wine a Windows program cannot start it, so the host's yunfan_devserver_broker does.
class DevServerProcess {
 public:
  // Starts the program on `port` (0: a free one); check error() afterwards.
  explicit DevServerProcess(std::string database = ":memory:", int port = 0);
  // Stops the program (SIGTERM, then kill).
  ~DevServerProcess();
  DevServerProcess(const DevServerProcess&) = delete;
  DevServerProcess& operator=(const DevServerProcess&) = delete;

  // Empty when the program is serving; otherwise what went wrong.
  const QString& error() const { return error_; }
  int port() const { return port_; }
  QString baseUrl() const;

  struct Answer {
    int status = 0;
    nlohmann::json body;  // null when empty or not JSON
  };
  Answer Call(const std::string& method, const std::string& path,
              const std::optional<nlohmann::json>& body = std::nullopt);

  // The mails sent to `email` so far (newest first), and the newest code for `purpose`
  // ("registration" or "password_reset"), or "" when none was sent.
  nlohmann::json Mails(const std::string& email);
  std::string MailedCode(const std::string& email, const std::string& purpose);
  // Registers `email` with the mailed code; true on success.
  bool RegisterAccount(const std::string& email, const std::string& password);

  // A loopback port that nothing listens on at the moment of asking.
  static int FreePort();

 private:
  struct Launch;  // how this platform started the program

  std::unique_ptr<Launch> launch_;
  QString error_;
  int port_ = 0;
};

}  // namespace yunfan::testing
