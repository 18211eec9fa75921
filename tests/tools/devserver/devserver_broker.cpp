// yunfan_devserver_broker: starts development servers for tests that run under Wine. A Windows
// program cannot start a Linux one there (Wine runs it but hands back no process), so the page
// tests of the Windows build ask this host program over loopback instead:
//   POST   /servers               {"port"?, "database"?} a server on that port (0 or none: a
//                                  free one) and database (a name: the same name is the same
//                                  file until the broker stops; none: one of its own): {"id",
//                                  "url"}
//   POST   /servers/ID/command    {"arguments": [...]} run on that database: {"exit_code"}
//   DELETE /servers/ID            stop it and delete its database
// It writes its own address to the file given on its command line once it listens, and stops
// its servers when it is terminated.

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/temporary_directory.h"

extern char** environ;

namespace {

using yunfan::testing::TemporaryDirectory;
using Clock = std::chrono::steady_clock;

constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kCommandLimit = std::chrono::seconds(10);
constexpr auto kStopLimit = std::chrono::seconds(5);

// A child process; killed and reaped if still running when this goes.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& arguments, int output_fd) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output_fd >= 0) posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }

  // The exit code, or nothing when the child did not end within `limit`.
  std::optional<int> Wait(Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (pid_ > 0) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_ || done < 0) {
        pid_ = -1;
        return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!Wait(kStopLimit)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
};

// A pipe's two ends, closed when this goes.
struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() {
    if (pipe2(ends, O_CLOEXEC) != 0) ends[0] = ends[1] = -1;
  }
  ~Pipe() {
    CloseWriteEnd();
    if (ends[0] >= 0) close(ends[0]);
  }
  void CloseWriteEnd() {
    if (ends[1] >= 0) close(ends[1]);
    ends[1] = -1;
  }
};

struct Server {
  std::string database;
  std::unique_ptr<Child> process;
  std::string url;
};

// Reads the child's output until it names its address, within the start-up limit.
std::optional<std::string> AwaitAddress(int fd) {
  static const std::regex listening(R"(listening on (http://127\.0\.0\.1:\d+))");
  const auto deadline = Clock::now() + kStartLimit;
  std::string output;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  while (Clock::now() < deadline) {
    char buffer[512];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) return std::nullopt;
    if (got > 0) {
      output.append(buffer, static_cast<std::size_t>(got));
      std::smatch match;
      if (std::regex_search(output, match, listening)) return match[1].str();
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

class Broker {
 public:
  explicit Broker(std::string devserver) : devserver_(std::move(devserver)) {
    http_.Post("/servers", [this](const httplib::Request& request, httplib::Response& response) {
      Start(request.body, response);
    });
    http_.Post(R"(/servers/(\d+)/command)",
               [this](const httplib::Request& request, httplib::Response& response) {
                 Command(std::stoi(request.matches[1]), request.body, response);
               });
    http_.Delete(R"(/servers/(\d+))",
                 [this](const httplib::Request& request, httplib::Response& response) {
                   // Taken out under the lock, stopped (up to 5 s) outside it.
                   std::map<int, std::unique_ptr<Server>>::node_type server;
                   {
                     const std::lock_guard lock(mutex_);
                     server = servers_.extract(std::stoi(request.matches[1]));
                   }
                   response.status = server ? 204 : 404;
                 });
  }

  int Bind() { return http_.bind_to_any_port("127.0.0.1"); }
  bool Listen() { return http_.listen_after_bind(); }
  void Stop() { http_.stop(); }
  void StopServers() {
    const std::lock_guard lock(mutex_);
    servers_.clear();
  }

 private:
  void Start(const std::string& body, httplib::Response& response) {
    const nlohmann::json request =
        body.empty() ? nlohmann::json::object() : nlohmann::json::parse(body, nullptr, false);
    const nlohmann::json port =
        request.is_object() ? request.value("port", nlohmann::json(0)) : nlohmann::json();
    const nlohmann::json name =
        request.is_object() ? request.value("database", nlohmann::json("")) : nlohmann::json();
    if (!port.is_number_integer() || !name.is_string()) {
      response.status = 400;
      return;
    }
    auto server = std::make_unique<Server>();
    server->database = DatabaseFile(name.get<std::string>());
    Pipe output;
    server->process = std::make_unique<Child>(
        devserver_,
        std::vector<std::string>{"--listen", "127.0.0.1:" + std::to_string(port.get<int>()), "--db",
                                 server->database},
        output.ends[1]);
    output.CloseWriteEnd();
    const std::optional<std::string> url =
        server->process->started() ? AwaitAddress(output.ends[0]) : std::nullopt;
    if (!url) {
      response.status = 500;
      response.set_content("the development server did not start", "text/plain");
      return;
    }
    server->url = *url;
    const std::lock_guard lock(mutex_);
    const int id = ++last_id_;
    servers_[id] = std::move(server);
    response.set_content(nlohmann::json{{"id", id}, {"url", *url}}.dump(), "application/json");
  }

  void Command(int id, const std::string& body, httplib::Response& response) {
    std::string database;
    {
      const std::lock_guard lock(mutex_);
      const auto found = servers_.find(id);
      if (found == servers_.end()) {
        response.status = 404;
        return;
      }
      database = found->second->database;
    }
    const nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
    if (!request.is_object() || !request.contains("arguments") ||
        !request["arguments"].is_array()) {
      response.status = 400;
      return;
    }
    std::vector<std::string> arguments;
    for (const nlohmann::json& argument : request["arguments"]) {
      if (!argument.is_string()) {
        response.status = 400;
        return;
      }
      arguments.push_back(argument.get<std::string>());
    }
    arguments.insert(arguments.end(), {"--db", database});
    Child command(devserver_, arguments, -1);
    const std::optional<int> exit_code =
        command.started() ? command.Wait(kCommandLimit) : std::optional<int>(-1);
    response.set_content(nlohmann::json{{"exit_code", exit_code.value_or(-1)}}.dump(),
                         "application/json");
  }

  // A named database is one file for the broker's life; an unnamed one is a file of its own;
  // ":memory:" is the server's own, as for the program.
  std::string DatabaseFile(std::string name) {
    if (name == ":memory:") return name;
    for (char& c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    if (name.empty()) name = "server-" + std::to_string(++unnamed_);
    return (folder_.path() / (name + ".sqlite3")).string();
  }

  std::string devserver_;
  TemporaryDirectory folder_;
  std::atomic<int> unnamed_ = 0;
  httplib::Server http_;
  std::mutex mutex_;
  std::map<int, std::unique_ptr<Server>> servers_;
  int last_id_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: yunfan_devserver_broker DEVSERVER_PROGRAM ADDRESS_FILE\n";
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  Broker broker(argv[1]);
  const int port = broker.Bind();
  if (port <= 0) {
    std::cerr << "yunfan_devserver_broker: cannot listen on 127.0.0.1\n";
    return 1;
  }
  // Written whole before it is renamed into place, so a reader never sees half an address.
  const std::filesystem::path address_file = argv[2];
  const std::filesystem::path partial = address_file.string() + ".partial";
  std::ofstream(partial) << "http://127.0.0.1:" << port << "\n";
  std::filesystem::rename(partial, address_file);

  std::atomic<bool> signalled = false;
  std::thread stopper([&broker, &signalled, signals] {
    int signal = 0;
    sigwait(&signals, &signal);
    signalled = true;
    broker.Stop();
  });
  broker.Listen();
  // Wakes the waiting thread if serving ended on its own.
  if (!signalled) pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  broker.StopServers();
  std::filesystem::remove(address_file);
  return 0;
}
