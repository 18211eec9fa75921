/*
 * Talks to the development server over blocking HTTP calls. Requests go through Call, which opens
 * a new client each time; the mail and registration helpers build on its answers.
 */
#include "devserver_process.h"

#include <httplib.h>

#include <QTcpServer>

namespace yunfan::testing {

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
  // A request that got no response yields status 0 and a null body.
  if (!result) return {};
  Answer answer{result->status, nlohmann::json::parse(result->body, nullptr, false)};
  // With exceptions off, parse marks bad JSON as discarded; turning that into null gives callers
  // one case to check.
  if (answer.body.is_discarded()) answer.body = nullptr;
  return answer;
}

nlohmann::json DevServerProcess::Mails(const std::string& email) {
  const Answer answer = Call("GET", "/dev/mail?to=" + email);
  // The empty array lets callers loop without checking for a failed call.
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
  // The code must be requested first, since the registration below reads it from the mail that
  // this request causes.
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
  // Port 0 lets the system choose. The probe closes on return, which frees the port for the caller
  // but does not reserve it; 0 means that listening failed.
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
  return probe.serverPort();
}

}  // namespace yunfan::testing
