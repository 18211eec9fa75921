#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}  // namespace httplib

namespace yunfan::testing {

// The request limit the clients under test get: generous enough for a loaded machine. A stalled
// answer waits far longer.
inline constexpr std::chrono::milliseconds kRequestLimit{1500};
inline constexpr std::chrono::seconds kStall{10};

// A real HTTP server on 127.0.0.1 for tests of the account-service clients. Answers are
// scripted per method and path and consumed in order (the last one repeats until another is
// scripted); unscripted requests get 404. Every request is recorded in arrival order.
class ScriptedHttpServer {
 public:
  struct Answer {
    int status = 200;
    std::string body{};
    std::string contentType = "application/json";
    // Time before answering; a delay longer than the client's limit stalls the request.
    std::chrono::milliseconds delay{0};
    // When set, the body goes out with chunked transfer encoding in pieces of this many bytes,
    // `chunkPause` apart, so that it trickles or streams while the client reads.
    std::size_t chunkBytes = 0;
    std::chrono::milliseconds chunkPause{0};
  };

  struct Request {
    std::string method;
    std::string path;    // decoded
    std::string target;  // as sent, percent-encoding kept
    std::string body;
    std::multimap<std::string, std::string> headers;  // names in lower case

    // The header's value, or "<absent>".
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
  };

  ScriptedHttpServer();
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  // "http://127.0.0.1:<port>", or empty when the server could not start.
  QString baseUrl() const;

  // Queues `answer` for `method` `path` ("POST", "/api/v1/auth/login").
  void script(const std::string& method, const std::string& path, Answer answer);

  std::vector<Request> requests() const;
  // "METHOD path" of every request so far, in arrival order.
  std::vector<std::string> requestLines() const;

 private:
  Answer NextAnswer(const std::string& method, const std::string& path);
  void Wait(std::chrono::milliseconds delay);
  bool Stopping() const;

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = -1;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool stopping_ = false;
  struct Script {
    std::deque<Answer> answers;
    bool frontServed = false;
  };

  std::map<std::string, Script> answers_;
  std::vector<Request> requests_;
};

}  // namespace yunfan::testing
