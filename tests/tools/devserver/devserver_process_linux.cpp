/*
 * Runs the server program as a child process for the lifetime of one object. The constructor
 * starts it, then reads its standard output until the listening line appears and takes the port
 * from there; on failure it leaves a text in error_ instead. The destructor stops the child, by
 * request first and by force after a wait.
 */
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>

#include "devserver_process.h"

namespace yunfan::testing {
namespace {

constexpr int kStartTimeoutMs = 15000;
constexpr int kStopTimeoutMs = 5000;

}  // namespace

struct DevServerProcess::Launch {
  QProcess process;
};

DevServerProcess::DevServerProcess(std::string database, int port)
    : launch_(std::make_unique<Launch>()) {
  QProcess& process = launch_->process;
  process.setProgram(QStringLiteral(YUNFAN_DEVSERVER_PROGRAM));
  process.setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                        QStringLiteral("--db"), QString::fromStdString(database)});
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start();
  if (!process.waitForStarted(kStartTimeoutMs)) {
    error_ = QStringLiteral("yunfan_devserver did not start: ") + process.errorString();
    return;
  }
  // The program prints its address once it listens.
  static const QRegularExpression kListening(
      QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
  QByteArray output;
  // A second budget of 15 s, separate from the wait for the start and shared by the reads below.
  const QDeadlineTimer deadline(kStartTimeoutMs);
  while (!deadline.hasExpired() && process.state() == QProcess::Running) {
    if (!process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) break;
    // Output is collected across reads because the line may arrive in pieces.
    output += process.readAllStandardOutput();
    const auto match = kListening.match(QString::fromUtf8(output));
    if (match.hasMatch()) {
      port_ = match.captured(1).toInt();
      return;
    }
  }
  error_ = QStringLiteral("yunfan_devserver did not report its address: ") +
           QString::fromUtf8(output + process.readAllStandardError());
}

DevServerProcess::~DevServerProcess() {
  QProcess& process = launch_->process;
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  // A child still running 5 s after the request is killed; the second wait lets it finish before
  // QProcess is destroyed.
  if (!process.waitForFinished(kStopTimeoutMs)) {
    process.kill();
    process.waitForFinished(kStopTimeoutMs);
  }
}

}  // namespace yunfan::testing
