/*
 * Starts a development server inside the test process and gives tests two ways to act on it: HTTP
 * requests to the bound port, and the command-line program run on the same database file. Call
 * turns JSON into text and passes it to CallRaw, which sends every request; MailedCode and
 * RegisterAccount build on Call. Transport failures throw, while HTTP error statuses come back as
 * ordinary answers for the test to check.
 */
#include "running_devserver.h"

#include <httplib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <stdexcept>

#include "dev_server.h"

namespace yunfan::testing {

namespace {

// Passwords are hashed for real, but with few rounds so the tests stay quick.
constexpr int kTestPasswordIterations = 1000;

// Inside single quotes the shell takes everything literally except the quote itself, which is
// written by closing, escaping and reopening: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

RunningDevServer::RunningDevServer() {
  devserver::ServiceOptions options;
  options.password_iterations = kTestPasswordIterations;
  options.download_host = "download.yunfan.test";
  // DatabasePath reads folder_, which is declared before server_ and so already exists here; it is
  // also removed after the server is gone.
  server_ = std::make_unique<devserver::DevServer>(DatabasePath(), options);
  // Port 0 lets the system pick a free port, so tests can run side by side. Binding comes before
  // serving because BaseUrl and CallRaw need the chosen number.
  port_ = server_->Bind("127.0.0.1", 0);
  if (port_ <= 0) throw std::runtime_error("the development server could not bind");
  server_->ServeInBackground();
}

// Defined here because the header only forward-declares DevServer, and unique_ptr needs the
// complete type to delete it.
RunningDevServer::~RunningDevServer() = default;

std::string RunningDevServer::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::string RunningDevServer::DatabasePath() const {
  return (folder_.path() / "devserver.sqlite3").string();
}

RunningDevServer::Answer RunningDevServer::Call(const std::string& method, const std::string& path,
                                                const std::optional<nlohmann::json>& body,
                                                const std::string& access_token) {
  return CallRaw(method, path, body ? body->dump() : std::string(), access_token);
}

RunningDevServer::Answer RunningDevServer::CallRaw(const std::string& method,
                                                   const std::string& path, const std::string& raw,
                                                   const std::string& access_token) {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(10, 0);
  httplib::Headers headers;
  if (!access_token.empty()) headers.emplace("Authorization", "Bearer " + access_token);
  httplib::Request request;
  request.method = method;
  request.path = path;
  request.headers = headers;
  // POST and PUT carry the JSON content type even with an empty body, so a missing body reaches
  // the server as an empty JSON request. A GET without text gets no such header.
  if (!raw.empty() || method == "POST" || method == "PUT") {
    request.body = raw;
    request.set_header("Content-Type", "application/json");
  }
  const httplib::Result result = client.send(request);
  if (!result) throw std::runtime_error("no answer from the development server");
  Answer answer{result->status, nullptr, result->body};
  // With exceptions off, text that is not JSON, the empty string included, parses to a discarded
  // value. It is turned into null so tests can compare it, and the raw text stays in the answer.
  answer.body = nlohmann::json::parse(result->body, nullptr, /*allow_exceptions=*/false);
  if (answer.body.is_discarded()) answer.body = nullptr;
  return answer;
}

std::string RunningDevServer::MailedCode(const std::string& email, const std::string& purpose) {
  const Answer mail = Call("GET", "/dev/mail?to=" + email);
  // Outbox lists the newest message first, so the first match is the latest code. Older ones have
  // been replaced in the database and would be refused.
  for (const nlohmann::json& message : mail.body.at("data")) {
    if (message.at("purpose") == purpose) return message.at("code").get<std::string>();
  }
  throw std::runtime_error("no " + purpose + " mail to " + email);
}

nlohmann::json RunningDevServer::RegisterAccount(const std::string& email,
                                                 const std::string& password,
                                                 const std::string& device_id) {
  const Answer requested = Call("POST", "/api/v1/auth/registration-code", {{{"email", email}}});
  if (requested.status != 202) throw std::runtime_error("registration code refused");
  const Answer registered = Call("POST", "/api/v1/auth/register",
                                 {{{"email", email},
                                   {"password", password},
                                   {"verification_code", MailedCode(email, "registration")},
                                   {"device_id", device_id},
                                   {"device_name", "linux 设备"}}});
  if (registered.status != 201)
    throw std::runtime_error("registration refused: " + registered.text);
  return registered.body.at("data");
}

// A command that cannot be started leaves exit_code at -1 with no output.
RunningDevServer::CommandResult RunningDevServer::RunCommand(
    const std::vector<std::string>& arguments) const {
  std::string command = Quoted(YUNFAN_DEVSERVER_PROGRAM);
  for (const std::string& argument : arguments) command += " " + Quoted(argument);
  // Standard error joins the output, so a failing test can print the reason.
  command += " --db " + Quoted(DatabasePath()) + " 2>&1";
  CommandResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer{};
  std::size_t read = 0;
  // Reads to the end before pclose, so the program can't stall on a full pipe.
  while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    result.output.append(buffer.data(), read);
  }
  const int status = ::pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace yunfan::testing
