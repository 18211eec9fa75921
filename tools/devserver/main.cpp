// yunfan_devserver: the development account service and web host (see README.md).

#include <atomic>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "command_line.h"
#include "database.h"
#include "dev_server.h"
#include "membership.h"
#include "orders.h"
#include "probe_server.h"
#include "releases.h"
#include "schema.h"
#include "service_error.h"

namespace yunfan::devserver {
namespace {

// Runs one operation of a command against the database in one transaction.
template <typename Operation>
int RunCommand(const CommandLine& line, const std::string& path, Operation operation) {
  Database database(path);
  MigrateSchema(database);
  Context context{database, line.service};
  Transaction transaction(database);
  // A ServiceError becomes exit code 1 here, while other exceptions unwind to main. Either way
  // Commit is not reached.
  try {
    operation(context);
  } catch (const ServiceError& error) {
    std::cerr << "yunfan_devserver: " << error.what() << "\n";
    return 1;
  }
  transaction.Commit();
  return 0;
}

// "127.0.0.1:8787", "[::1]:8787".
std::string HostAndPort(const std::string& host, int port) {
  // A colon in the host is taken as the sign of an IPv6 literal, which needs brackets to keep its
  // colons apart from the port's.
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// The probe's certificates live beside the database file, or in the data folder.
std::filesystem::path ProbeFolder(const std::string& database_path) {
  if (database_path == ":memory:") return DataFolder();
  // Made absolute first, so a bare file name yields the current folder and not an empty path: run
  // from /work, "data/../dev.sqlite3" gives /work.
  return std::filesystem::absolute(database_path).lexically_normal().parent_path();
}

// Sets up in a fixed order: signals, server, release, port, probe, then the waiting thread.
// Returns 1 when a port cannot be bound or serving reports failure, else 0.
int Serve(const CommandLine& line, const std::string& path) {
  // Blocked before any thread starts, so only the waiting thread below receives them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  DevServer server(path, line.service);
  if (line.release_code) {
    // Committed before the port is bound, so the first request already finds this release.
    Transaction transaction(server.context().database);
    SetRelease(server.context(), *line.release_code, *line.release_name, {});
    transaction.Commit();
  }
  const int port = server.Bind(line.listen.host, line.listen.port);
  if (port < 0) {
    std::cerr << "yunfan_devserver: cannot listen on "
              << HostAndPort(line.listen.host, line.listen.port) << "\n";
    return 1;
  }
  std::cout << "yunfan_devserver: database " << path << "\n"
            << "yunfan_devserver: listening on http://" << HostAndPort(line.listen.host, port)
            << std::endl;

  // Declared outside the branch so the probe lives until this function returns; its destructor
  // then stops and joins the probe's own thread.
  std::unique_ptr<ProbeServer> probe;
  if (line.probe_listen) {
    const ProbeCertificates certificates = EnsureProbeCertificates(ProbeFolder(path));
    probe = std::make_unique<ProbeServer>(certificates);
    const int probe_port = probe->Bind(line.probe_listen->host, line.probe_listen->port);
    if (probe_port < 0) {
      std::cerr << "yunfan_devserver: cannot listen on "
                << HostAndPort(line.probe_listen->host, line.probe_listen->port) << "\n";
      return 1;
    }
    probe->ServeInBackground();
    std::cout << "yunfan_devserver: exit probe on https://"
              << HostAndPort(line.probe_listen->host, probe_port) << "/generate_204 (trust "
              << certificates.authority.string() << ")" << std::endl;
  }

  std::atomic<bool> signalled = false;
  // Holds the server and the flag by reference, which works because this function joins the thread
  // before either goes away.
  std::thread stopper([&server, &signalled, signals] {
    int signal = 0;
    // Takes the blocked signal synchronously, so Stop runs on an ordinary thread and not in a
    // signal handler, where few calls are allowed.
    sigwait(&signals, &signal);
    // Set before Stop, so when Stop makes Serve return the flag is already true and no second
    // signal is sent.
    signalled = true;
    server.Stop();
  });
  const bool served = server.Serve();
  // Wakes the waiting thread if serving ended on its own.
  if (!signalled) pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return served ? 0 : 1;
}

int Run(const std::vector<std::string>& arguments) {
  const CommandLine line = ParseCommandLine(arguments);
  if (line.command == Command::kHelp) {
    std::cout << kUsage;
    return 0;
  }
  const std::string path =
      line.database_path.empty() ? DataFolder() + "/devserver.sqlite3" : line.database_path;
  switch (line.command) {
    case Command::kPay:
      return RunCommand(line, path, [&](Context& context) {
        std::cout << PayOrder(context, line.argument).dump(2) << "\n";
      });
    case Command::kMintRedeem:
      return RunCommand(line, path, [&](Context& context) {
        std::cout << MintRedeemCode(context, line.days) << "\n";
      });
    default:
      return Serve(line, path);
  }
}

}  // namespace
}  // namespace yunfan::devserver

int main(int argc, char** argv) {
  // Bad arguments exit with 2 and the usage text, other failures with 1. invalid_argument must be
  // caught first because it is also a std::exception.
  try {
    return yunfan::devserver::Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& error) {
    std::cerr << "yunfan_devserver: " << error.what() << "\n" << yunfan::devserver::kUsage;
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "yunfan_devserver: " << error.what() << "\n";
    return 1;
  }
}
