// yunfan_service on Linux: "--install" and "--remove" manage the systemd unit; with no argument
// the host runs in the foreground, as systemd starts it, until SIGTERM (or SIGINT).

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "service/installation.h"
#include "service/service_run.h"
#include "service/sleep_watch_linux.h"

namespace {

using yunfan::ServiceSignals;

// Exit statuses are 8 bits here, so the two Windows numbers above 255 get statuses of their own.
int ExitStatus(std::uint32_t code) {
  if (code == yunfan::kInstallStopTimedOut) return 53;
  if (code == yunfan::kInstallDidNotStart) return 62;
  if (code == yunfan::kInstallKernelUntrusted) return 77;  // EX_NOPERM
  return code <= 255 ? static_cast<int>(code) : 1;
}

int RunInstallation(yunfan::InstallAction action) {
  const std::uint32_t code = yunfan::InstallOrRemove(action);
  if (code != 0) std::fprintf(stderr, "yunfan_service: error %u\n", code);
  return ExitStatus(code);
}

// Turns SIGTERM and SIGINT into a stop request on a thread of its own, so nothing runs inside a
// signal handler. The signals are blocked in every thread, which inherit the mask from here.
class StopSignalWatch {
 public:
  explicit StopSignalWatch(ServiceSignals& signals) {
    sigemptyset(&set_);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    thread_ = std::thread([this, &signals] {
      const timespec pause{.tv_sec = 0, .tv_nsec = 200'000'000};
      while (!done_) {
        if (::sigtimedwait(&set_, nullptr, &pause) > 0) signals.RequestStop();
      }
    });
  }
  ~StopSignalWatch() {
    done_ = true;
    thread_.join();
  }

 private:
  sigset_t set_{};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

int RunInForeground() {
  ServiceSignals signals;
  StopSignalWatch stop_watch(signals);
  yunfan::SleepWatch sleep_watch(signals);
  const yunfan::ServiceSettings settings = yunfan::LoadServiceSettings();
  return yunfan::RunServiceHost(settings, signals, [] {
    std::fputs("yunfan_service: running\n", stdout);
    std::fflush(stdout);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--install") == 0) {
    return RunInstallation(yunfan::InstallAction::kInstall);
  }
  if (argc == 2 && std::strcmp(argv[1], "--remove") == 0) {
    return RunInstallation(yunfan::InstallAction::kRemove);
  }
  if (argc != 1) {
    std::fputs("usage: yunfan_service [--install | --remove]\n", stderr);
    return 2;
  }
  return RunInForeground();
}
