#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/temporary_directory.h"

namespace yunfan::testing {

// The yunfan_devserver program serving a database of its own on a free loopback port, with a
// small synchronous client for setting the scene and for its development endpoints.
class DevServerProcess {
 public:
  struct Answer {
    int status = 0;
    nlohmann::json body;  // null when the body is empty or not JSON
  };
  // A registered account: its user id and access token.
  struct Account {
    QString userId;
    QString accessToken;
  };

  // Starts the program and waits (bounded) until it listens; throws when it does not.
  DevServerProcess();
  ~DevServerProcess();
  DevServerProcess(const DevServerProcess&) = delete;
  DevServerProcess& operator=(const DevServerProcess&) = delete;

  QString baseUrl() const { return _baseUrl; }

  Answer call(const std::string& method, const std::string& path,
              const std::optional<nlohmann::json>& body = std::nullopt,
              const QString& accessToken = {});
  // Registers `email` with the mailed code from a device of `deviceId`.
  Account registerAccount(const std::string& email, const std::string& deviceId = "device-one");
  // The account's membership end as the service reports it, or "" without one.
  std::string membershipEnd(const Account& account);
  // Runs the program's command (for example {"pay", id}) on this database; its exit code.
  int runCommand(const QStringList& arguments);

 private:
  TemporaryDirectory _folder;
  QProcess _process;
  QString _baseUrl;
  int _port = 0;
};

}  // namespace yunfan::testing
