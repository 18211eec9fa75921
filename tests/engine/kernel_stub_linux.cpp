// Stands in for the proxy kernel in supervision tests: `kernel_stub -d HOME [-t] -f CONFIG`.
// It records how it was started in HOME and behaves as HOME/stub-test (with -t) or HOME/stub-run
// says: "exit N", "hang", or "group" (start a grandchild, record its pid, then hang).

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

void Hang() {
  std::this_thread::sleep_for(std::chrono::seconds(60));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || std::string(argv[1]) != "-d") return 64;
  const std::filesystem::path home = argv[2];
  const bool testing = std::string(argv[3]) == "-t";

  // Descriptors are listed before the record file opens, so only inherited ones (and the
  // listing's own) appear.
  std::vector<std::string> descriptors;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    descriptors.push_back(entry.path().filename().string());
  }
  {
    std::ofstream record(home / (testing ? "started-test" : "started-run"));
    for (int i = 1; i < argc; ++i) record << argv[i] << '\n';
    record << "cwd " << std::filesystem::current_path().string() << '\n';
    for (const auto& descriptor : descriptors) record << "fd " << descriptor << '\n';
  }

  std::string mode = testing ? "exit 0" : "hang";
  if (std::ifstream mode_file(home / (testing ? "stub-test" : "stub-run")); mode_file) {
    std::getline(mode_file, mode);
  }
  if (mode.rfind("exit ", 0) == 0) return std::stoi(mode.substr(5));
  if (mode == "group") {
    const pid_t grandchild = ::fork();
    if (grandchild == 0) Hang();
    std::ofstream(home / "grandchild.pid") << grandchild << '\n';
  }
  Hang();
  return 0;
}
