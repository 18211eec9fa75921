/*
 * Turns requests from outside into calls of the handlers, on Qt's event loop. The control socket
 * delivers text commands, logind and the session manager arrive as Qt signals, and termination
 * signals travel through a pipe, because a signal handler may do very little itself. The object
 * must be created after the application, and destroying it ends the listening.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QWidget>

#include "desktop/process/instance_paths_linux.h"
#include "desktop/window/system_events.h"
#include "engine/platform/unique_fd.h"

namespace yunfan {
namespace {

constexpr int kMaximumCommandBytes = 16;

// Global because a signal handler receives no context, so one listener at a time can use it; -1
// while no pipe is set up.
int g_signal_pipe_write = -1;

void ForwardSignal(int) {
  // The handler can interrupt code that is about to read errno, so the value is put back after the
  // write.
  const int saved_errno = errno;
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(g_signal_pipe_write, &byte, 1);
  errno = saved_errno;
}

class LinuxSystemEvents final : public QObject {
  Q_OBJECT

 public:
  explicit LinuxSystemEvents(SystemEventHandlers handlers) : handlers_(std::move(handlers)) {
    ListenOnControlSocket();
    WatchTerminationSignals();
    // Suspension is announced by logind on the system bus; without a bus there is nothing to do.
    QDBusConnection::systemBus().connect(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(OnPrepareForSleep(bool)));
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this,
            [this] { handlers_.session_ending(); });
  }

  ~LinuxSystemEvents() override {
    if (g_signal_pipe_write >= 0) {
      // The default actions return before the members close the pipe, so no later signal writes to
      // a closed descriptor.
      for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) ::signal(signal_number, SIG_DFL);
      g_signal_pipe_write = -1;
    }
    server_.close();
  }

 private slots:
  void OnPrepareForSleep(bool sleeping) {
    // logind sends the same signal with false on waking, which needs no action.
    if (sleeping) handlers_.suspending();
  }

 private:
  void ListenOnControlSocket() {
    const auto path = ControlSocketPath();
    if (path.empty()) return;
    // The caller holds the instance lock, so a socket file left there belongs to a dead run.
    const QString name = QString::fromStdString(path.string());
    QLocalServer::removeServer(name);
    // Must precede listen, which applies it when creating the socket: other users cannot connect.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(name)) return;
    connect(&server_, &QLocalServer::newConnection, this, [this] {
      // One newConnection may stand for several waiting clients.
      while (QLocalSocket* client = server_.nextPendingConnection()) {
        // Deferred deletion, since the disconnect can happen while ReadCommand still uses the
        // client.
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] { ReadCommand(*client); });
      }
    });
  }

  void ReadCommand(QLocalSocket& client) {
    // A command may arrive in pieces: "sh" waits for the next readyRead, while more than 16 bytes
    // without a line end drops the client.
    if (!client.canReadLine()) {
      if (client.bytesAvailable() > kMaximumCommandBytes) client.abort();
      return;
    }
    const QByteArray command = client.readLine(kMaximumCommandBytes).trimmed();
    client.disconnectFromServer();
    if (command == "show") handlers_.show();
    if (command == "exit") handlers_.exit();
  }

  void WatchTerminationSignals() {
    int fds[2];
    // Non-blocking at both ends: a full pipe cannot stall the signal handler, and an emptied one
    // ends the read loop below.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    signal_read_.reset(fds[0]);
    signal_write_.reset(fds[1]);
    // Set before the handlers are installed, so the first signal already finds the pipe.
    g_signal_pipe_write = signal_write_.get();
    struct sigaction action {};
    action.sa_handler = ForwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      ::sigaction(signal_number, &action, nullptr);
    }
    notifier_ = std::make_unique<QSocketNotifier>(signal_read_.get(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
      char bytes[16];
      // Empties the pipe, or the notifier would fire again at once; several signals together
      // become one exit.
      while (::read(signal_read_.get(), bytes, sizeof(bytes)) > 0) {
      }
      handlers_.exit();
    });
  }

  SystemEventHandlers handlers_;
  QLocalServer server_;
  UniqueFd signal_read_;
  UniqueFd signal_write_;
  // Declared after the descriptors so that it is destroyed before the one it watches closes.
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

std::unique_ptr<QObject> WatchSystemEvents(QWidget&, SystemEventHandlers handlers) {
  return std::make_unique<LinuxSystemEvents>(std::move(handlers));
}

}  // namespace yunfan

#include "system_events_linux.moc"
