/*
 * Runs an httplib server on a thread of its own and answers from per-route queues. One handler
 * serves the four registered methods: it records the request, picks the next answer, waits out its
 * delay and sends the body whole or in pieces. Handlers run on httplib's threads while the test
 * scripts answers and reads requests, so `mutex_` guards the queues, the record and the stop flag.
 */
#include "support/scripted_http_server.h"

#include <httplib.h>
#include <algorithm>
#include <cctype>

namespace yunfan::testing {

namespace {

std::string lowerCase(std::string text) {
  for (char& character : text) {
    // tolower is undefined for negative values other than EOF, which a plain char can hold, hence
    // the cast to unsigned char.
    character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
  }
  return text;
}

}  // namespace

std::string ScriptedHttpServer::Request::header(const std::string& name) const {
  const auto found = headers.find(lowerCase(name));
  return found == headers.end() ? "<absent>" : found->second;
}

bool ScriptedHttpServer::Request::hasHeader(const std::string& name) const {
  return header(name) != "<absent>";
}

ScriptedHttpServer::ScriptedHttpServer() : server_(std::make_unique<httplib::Server>()) {
  const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
    {
      // The lock ends with this block because NextAnswer and Wait take the same non-recursive
      // mutex.
      std::lock_guard lock(mutex_);
      Request recorded{request.method, request.path, request.target, request.body, {}};
      for (const auto& [name, value] : request.headers) {
        recorded.headers.emplace(lowerCase(name), value);
      }
      requests_.push_back(std::move(recorded));
    }
    // The answer is used up before its delay starts, so a client that gives up on a stalled
    // request gets the following answer on its next try.
    const Answer answer = NextAnswer(request.method, request.path);
    Wait(answer.delay);
    response.status = answer.status;
    if (answer.chunkBytes == 0) {
      response.set_content(answer.body, answer.contentType.c_str());
      return;
    }
    // The provider runs after this handler has returned, so it holds its own copy of the answer. A
    // 10-byte body with `chunkBytes` 4 goes out as 4, 4 and 2 bytes at offsets 0, 4 and 8; the
    // call at offset 10 ends it.
    response.set_chunked_content_provider(
        answer.contentType, [this, answer](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= answer.body.size()) {
            sink.done();
            return true;
          }
          if (offset > 0) Wait(answer.chunkPause);
          if (Stopping()) return false;
          const std::size_t length = std::min(answer.chunkBytes, answer.body.size() - offset);
          return sink.write(answer.body.data() + offset, length);
        });
  };
  // Idle keep-alive connections hold up stop(); keep them short.
  server_->set_keep_alive_timeout(1);
  server_->Get(".*", handle);
  server_->Post(".*", handle);
  server_->Put(".*", handle);
  server_->Delete(".*", handle);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Allows the listening thread up to 500 x 10 ms, 5 seconds, to get running.
  for (int attempt = 0; attempt < 500 && !server_->is_running(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

ScriptedHttpServer::~ScriptedHttpServer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock and announced before stop(), so that handlers sleeping in Wait return at
    // once instead of holding up the join for their full delay.
    stopping_ = true;
  }
  released_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

QString ScriptedHttpServer::baseUrl() const {
  if (port_ <= 0) return {};
  return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

void ScriptedHttpServer::script(const std::string& method, const std::string& path, Answer answer) {
  std::lock_guard lock(mutex_);
  answers_[method + " " + path].answers.push_back(std::move(answer));
}

std::vector<ScriptedHttpServer::Request> ScriptedHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> ScriptedHttpServer::requestLines() const {
  std::vector<std::string> lines;
  for (const Request& request : requests()) lines.push_back(request.method + " " + request.path);
  return lines;
}

ScriptedHttpServer::Answer ScriptedHttpServer::NextAnswer(const std::string& method,
                                                          const std::string& path) {
  std::lock_guard lock(mutex_);
  auto found = answers_.find(method + " " + path);
  if (found == answers_.end()) return Answer{.status = 404};
  // With 200 and then 500 scripted, the first request gets 200 and marks it served, the second
  // drops it and gets 500, and later ones keep getting 500.
  Script& script = found->second;
  // The last answer repeats until another one is scripted after it.
  if (script.frontServed && script.answers.size() > 1) {
    script.answers.pop_front();
    script.frontServed = false;
  }
  script.frontServed = true;
  return script.answers.front();
}

bool ScriptedHttpServer::Stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void ScriptedHttpServer::Wait(std::chrono::milliseconds delay) {
  if (delay.count() <= 0) return;
  std::unique_lock lock(mutex_);
  // Waiting releases the mutex, so other requests proceed meanwhile. The predicate covers spurious
  // wake-ups and a stop that came before the wait.
  released_.wait_for(lock, delay, [this] { return stopping_; });
}

}  // namespace yunfan::testing
