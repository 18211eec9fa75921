// Stands in for the proxy kernel in supervision tests: `kernel_stub -d HOME [-t] -f CONFIG`.
// It records its command line, process id and working directory in HOME and behaves as
// HOME\stub-test (with -t) or HOME\stub-run says: "exit N" or "hang".

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 5 || std::string(argv[1]) != "-d") return 64;
  const std::filesystem::path home = argv[2];
  const bool testing = std::string(argv[3]) == "-t";
  {
    std::ofstream record(home / (testing ? "started-test" : "started-run"));
    record << std::filesystem::path(::GetCommandLineW()).string() << '\n'
           << ::GetCurrentProcessId() << '\n'
           << std::filesystem::current_path().string() << '\n';
  }
  std::string mode = testing ? "exit 0" : "hang";
  if (std::ifstream mode_file(home / (testing ? "stub-test" : "stub-run")); mode_file) {
    std::getline(mode_file, mode);
  }
  if (mode.rfind("exit ", 0) == 0) return static_cast<int>(std::stoul(mode.substr(5)));
  ::Sleep(60000);
  return 0;
}
