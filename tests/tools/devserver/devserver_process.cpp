#include "devserver_process.h"

#include <httplib.h>

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTcpServer>

namespace yunfan::testing {
namespace {

constexpr int kStartTimeoutMs = 15000;
constexpr int kStopTimeoutMs = 5000;

}  // namespace

DevServerProcess::DevServerProcess(std::string database, int port) {
  process_.setProgram(QStringLiteral(YUNFAN_DEVSERVER_PROGRAM));
  process_.setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                         QStringLiteral("--db"), QString::fromStdString(database)});
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  process_.start();
  if (!process_.waitForStarted(kStartTimeoutMs)) {
    error_ = QStringLiteral("yunfan_devserver did not start: ") + process_.errorString();
    return;
  }
  // The program prints its address once it listens.
  static const QRegularExpression kListening(
      QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
  QByteArray output;
  const QDeadlineTimer deadline(kStartTimeoutMs);
  while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
    if (!process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) break;
    output += process_.readAllStandardOutput();
    const auto match = kListening.match(QString::fromUtf8(output));
    if (match.hasMatch()) {
      port_ = match.captured(1).toInt();
      return;
    }
  }
  error_ = QStringLiteral("yunfan_devserver did not report its address: ") +
           QString::fromUtf8(output + process_.readAllStandardError());
}

DevServerProcess::~DevServerProcess() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(kStopTimeoutMs)) {
    process_.kill();
    process_.waitForFinished(kStopTimeoutMs);
  }
}

QString DevServerProcess::baseUrl() const {
  return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

DevServerProcess::Answer DevServerProcess::Call(const std::string& method, const std::string& path,
                                                const std::optional<nlohmann::json>& body) {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(10, 0);
  httplib::Request request;
  request.method = method;
  request.path = path;
  if (body) {
    request.body = body->dump();
    request.set_header("Content-Type", "application/json");
  }
  const httplib::Result result = client.send(request);
  if (!result) return {};
  Answer answer{result->status, nlohmann::json::parse(result->body, nullptr, false)};
  if (answer.body.is_discarded()) answer.body = nullptr;
  return answer;
}

nlohmann::json DevServerProcess::Mails(const std::string& email) {
  const Answer answer = Call("GET", "/dev/mail?to=" + email);
  if (!answer.body.is_object() || !answer.body.contains("data")) return nlohmann::json::array();
  return answer.body.at("data");
}

std::string DevServerProcess::MailedCode(const std::string& email, const std::string& purpose) {
  for (const nlohmann::json& mail : Mails(email)) {
    if (mail.value("purpose", "") == purpose) return mail.value("code", "");
  }
  return {};
}

bool DevServerProcess::RegisterAccount(const std::string& email, const std::string& password) {
  if (Call("POST", "/api/v1/auth/registration-code", nlohmann::json{{"email", email}}).status !=
      202) {
    return false;
  }
  const Answer registered =
      Call("POST", "/api/v1/auth/register",
           nlohmann::json{{"email", email},
                          {"password", password},
                          {"verification_code", MailedCode(email, "registration")},
                          {"device_id", "test-device"},
                          {"device_name", "linux 设备"}});
  return registered.status == 201;
}

int DevServerProcess::FreePort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
  return probe.serverPort();
}

}  // namespace yunfan::testing
