#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <map>

namespace yunfan::testing {

// A private D-Bus session bus with an unlocked gnome-keyring Secret Service in a temporary HOME,
// so tests use the real secure store without touching the user's keyring. While it lives, this
// process's environment points at it (create it before the first secure-store call); destroying
// it stops both daemons and restores the environment.
class PrivateSecretService {
 public:
  PrivateSecretService();
  ~PrivateSecretService();
  PrivateSecretService(const PrivateSecretService&) = delete;
  PrivateSecretService& operator=(const PrivateSecretService&) = delete;

  // Empty when both daemons are up; otherwise what failed.
  const QString& error() const { return error_; }

 private:
  bool Start();
  void SetEnvironment(const char* name, const QByteArray& value);

  QTemporaryDir home_;
  QProcess bus_;
  QProcess keyring_;
  QString error_;
  std::map<QByteArray, std::optional<QByteArray>> saved_environment_;
};

}  // namespace yunfan::testing
