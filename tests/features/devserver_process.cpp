/*
 * Runs the development account service as a child process for tests and talks to it over HTTP. The
 * constructor returns only once the program has printed its address, so the calls that follow have
 * a port to use. Registering an account is built on the general request method, and extra commands
 * run the same program again on the same database file. Failures to start or to answer are raised
 * as exceptions.
 */
#include "features/devserver_process.h"

#include <httplib.h>

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <stdexcept>

namespace yunfan::testing {

namespace {

QString databasePath(const TemporaryDirectory& folder) {
  return QString::fromStdString((folder.path() / "devserver.sqlite3").string());
}

}  // namespace

DevServerProcess::DevServerProcess() {
  _process.setProgram(QStringLiteral(YUNFAN_DEVSERVER_PROGRAM));
  // Port 0 lets the system pick a free port, so several servers can run side by side; the real
  // number is read from the output below.
  _process.setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                         QStringLiteral("--db"), databasePath(_folder)});
  _process.setProcessChannelMode(QProcess::SeparateChannels);
  _process.start();
  // If the constructor throws here or below, ~DevServerProcess does not run; the QProcess member's
  // own destructor ends the child.
  if (!_process.waitForStarted(10000)) throw std::runtime_error("yunfan_devserver did not start");
  // The program prints the port it was given once it listens.
  static const QRegularExpression listening(
      QStringLiteral("listening on (http://127\\.0\\.0\\.1:(\\d+))"));
  // Collected over the whole loop, because the line with the address may arrive in pieces.
  QByteArray output;
  const QDeadlineTimer deadline(10000);
  while (!deadline.hasExpired()) {
    // A negative timeout would wait without end, so the value is held at 1 ms or more.
    _process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    output += _process.readAllStandardOutput();
    const QRegularExpressionMatch match = listening.match(QString::fromUtf8(output));
    if (match.hasMatch()) {
      _baseUrl = match.captured(1);
      _port = match.captured(2).toInt();
      return;
    }
    // Checked after the output has been searched, so an address printed just before the program
    // ended is still found.
    if (_process.state() != QProcess::Running) break;
  }
  throw std::runtime_error("yunfan_devserver did not report its port: " + output.toStdString() +
                           _process.readAllStandardError().toStdString());
}

DevServerProcess::~DevServerProcess() {
  // Asks the program to stop and kills it after five seconds. This finishes before the members are
  // destroyed, so the program no longer uses the database when _folder goes.
  _process.terminate();
  if (!_process.waitForFinished(5000)) {
    _process.kill();
    _process.waitForFinished(5000);
  }
}

// Returns any HTTP status for the caller to judge and throws only when no answer came. POST and
// PUT without a body send an empty JSON object.
DevServerProcess::Answer DevServerProcess::call(const std::string& method, const std::string& path,
                                                const std::optional<nlohmann::json>& body,
                                                const QString& accessToken) {
  httplib::Client client("127.0.0.1", _port);
  client.set_read_timeout(10, 0);
  httplib::Request request;
  request.method = method;
  request.path = path;
  if (!accessToken.isEmpty()) {
    request.set_header("Authorization", "Bearer " + accessToken.toStdString());
  }
  if (body || method == "POST" || method == "PUT") {
    request.body = body ? body->dump() : std::string("{}");
    request.set_header("Content-Type", "application/json");
  }
  const httplib::Result result = client.send(request);
  if (!result) throw std::runtime_error("no answer from yunfan_devserver");
  // The false makes a parse error give a discarded value instead of an exception. It then becomes
  // null, so an empty or non-JSON body still returns its status.
  Answer answer{result->status, nlohmann::json::parse(result->body, nullptr, false)};
  if (answer.body.is_discarded()) answer.body = nullptr;
  return answer;
}

// Takes three steps that depend on each other: ask for a code, read it from the service's
// development mailbox, and register with it.
DevServerProcess::Account DevServerProcess::registerAccount(const std::string& email,
                                                            const std::string& deviceId) {
  if (call("POST", "/api/v1/auth/registration-code", nlohmann::json{{"email", email}}).status !=
      202) {
    throw std::runtime_error("registration code refused");
  }
  std::string code;
  const Answer outbox = call("GET", "/dev/mail?to=" + email);
  for (const nlohmann::json& mail : outbox.body.at("data")) {
    // The newest mail comes first.
    if (mail.at("purpose") == "registration" && code.empty()) {
      code = mail.at("code").get<std::string>();
    }
  }
  const Answer registered = call("POST", "/api/v1/auth/register",
                                 nlohmann::json{{"email", email},
                                                {"password", "billing password 1"},
                                                {"verification_code", code},
                                                {"device_id", deviceId},
                                                {"device_name", "linux 设备"}});
  if (registered.status != 201) {
    throw std::runtime_error("registration refused: " + registered.body.dump());
  }
  const nlohmann::json& data = registered.body.at("data");
  return {QString::fromStdString(data.at("user").at("id").get<std::string>()),
          QString::fromStdString(data.at("tokens").at("access_token").get<std::string>())};
}

std::string DevServerProcess::membershipEnd(const Account& account) {
  const nlohmann::json me = call("GET", "/api/v1/me", std::nullopt, account.accessToken).body;
  // The user's fields are accepted either inside a user object or directly in data.
  const nlohmann::json& user =
      me.at("data").contains("user") ? me.at("data").at("user") : me.at("data");
  const nlohmann::json& end = user.at("expires_at");
  // An account without an end date gives an empty string.
  return end.is_string() ? end.get<std::string>() : std::string();
}

// Returns the command's exit code, or -1 if it did not start, crashed or ran longer than ten
// seconds.
int DevServerProcess::runCommand(const QStringList& arguments) {
  QProcess command;
  command.start(QStringLiteral(YUNFAN_DEVSERVER_PROGRAM),
                arguments + QStringList{QStringLiteral("--db"), databasePath(_folder)});
  if (!command.waitForFinished(10000)) {
    command.kill();
    command.waitForFinished(5000);
    return -1;
  }
  return command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1;
}

}  // namespace yunfan::testing
