/*
 * Starts a D-Bus daemon and then a keyring daemon on it, with this process's environment pointed
 * at them. The order matters: the directories are redirected first, the bus must be up before the
 * keyring inherits its address, and the keyring counts as ready only once its name is registered
 * there. A failing step leaves a message in error_ and the constructor stops what was started,
 * while the environment stays redirected until destruction.
 */
#include "support/private_secret_service.h"

#include <sys/prctl.h>

#include <csignal>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

namespace yunfan::testing {
namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 3000;
constexpr char kSecretServiceName[] = "org.freedesktop.secrets";

// Both daemons die with this process even when a time-out kills it, so none is left holding the
// descriptors it inherited.
void DieWithThisProcess(QProcess& process) {
  // The modifier runs in the child between fork and exec, so it has to be set before start().
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Asks the process to end, kills it after 3 seconds, and waits again so that it is reaped. A
// process that never started returns at once, which lets the constructor and the destructor both
// call this after a failed Start().
void Stop(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(kStopTimeoutMs)) {
    process.kill();
    process.waitForFinished(kStopTimeoutMs);
  }
}

}  // namespace

PrivateSecretService::PrivateSecretService() {
  if (!Start()) {
    Stop(keyring_);
    Stop(bus_);
  }
}

PrivateSecretService::~PrivateSecretService() {
  // The keyring is a client of the bus, so it goes first.
  Stop(keyring_);
  Stop(bus_);
  for (const auto& [name, value] : saved_environment_) {
    if (value) {
      qputenv(name.constData(), *value);
    } else {
      qunsetenv(name.constData());
    }
  }
}

void PrivateSecretService::SetEnvironment(const char* name, const QByteArray& value) {
  // Only the value from before the first change is kept, so setting a variable twice still
  // restores the original. nullopt marks one that was unset, as distinct from set but empty.
  if (!saved_environment_.contains(name)) {
    saved_environment_[name] =
        qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
  }
  qputenv(name, value);
}

bool PrivateSecretService::Start() {
  if (!home_.isValid()) {
    error_ = "cannot create a temporary HOME";
    return false;
  }
  const QString home = home_.path();
  const QString runtime = home + "/runtime";
  QDir().mkpath(runtime);
  // An XDG runtime directory has to be accessible to its owner alone, which is mode 0700.
  QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  SetEnvironment("HOME", home.toLocal8Bit());
  SetEnvironment("XDG_DATA_HOME", (home + "/.local/share").toLocal8Bit());
  SetEnvironment("XDG_CONFIG_HOME", (home + "/.config").toLocal8Bit());
  SetEnvironment("XDG_CACHE_HOME", (home + "/.cache").toLocal8Bit());
  SetEnvironment("XDG_RUNTIME_DIR", runtime.toLocal8Bit());

  const QString address = "unix:path=" + runtime + "/bus";
  bus_.setProgram("dbus-daemon");
  DieWithThisProcess(bus_);
  bus_.setArguments({"--session", "--nofork", "--print-address=1", "--address=" + address});
  bus_.start();
  // The daemon prints its address on standard output once it listens, so the first output serves
  // as the ready signal.
  if (!bus_.waitForReadyRead(kStartTimeoutMs)) {
    error_ = "dbus-daemon did not start: " + bus_.errorString();
    return false;
  }
  SetEnvironment("DBUS_SESSION_BUS_ADDRESS", address.toLocal8Bit());

  // The password on standard input creates the login keyring and leaves it unlocked.
  keyring_.setProgram("gnome-keyring-daemon");
  DieWithThisProcess(keyring_);
  keyring_.setArguments({"--foreground", "--unlock", "--components=secrets"});
  // Taken after the SetEnvironment() calls, so the copy holds the temporary HOME and the private
  // bus address.
  keyring_.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
  keyring_.start();
  if (!keyring_.waitForStarted(kStartTimeoutMs)) {
    error_ = "gnome-keyring-daemon did not start: " + keyring_.errorString();
    return false;
  }
  // QProcess writes from the event loop, which does not run here: flush by hand.
  keyring_.write("test-password");
  keyring_.waitForBytesWritten(kStartTimeoutMs);
  // End of input tells the daemon that the password is complete.
  keyring_.closeWriteChannel();

  const QString connection_name = "private-secret-service-probe";
  bool registered = false;
  {
    // The handle has its own block so that it is gone before disconnectFromBus() closes the named
    // connection.
    QDBusConnection bus = QDBusConnection::connectToBus(address, connection_name);
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // Polls every 20 ms, and gives up early if the bus connection drops or the keyring exits,
    // instead of waiting out the 10 seconds.
    while (bus.isConnected() && !deadline.hasExpired() && keyring_.state() == QProcess::Running) {
      if (bus.interface()->isServiceRegistered(kSecretServiceName)) {
        registered = true;
        break;
      }
      QThread::msleep(20);
    }
  }
  QDBusConnection::disconnectFromBus(connection_name);
  if (!registered) {
    error_ = "the Secret Service did not appear on the private bus: " +
             QString::fromLocal8Bit(keyring_.readAllStandardError());
  }
  return registered;
}

}  // namespace yunfan::testing
