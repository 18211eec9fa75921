/*
 * Names each pipe by process id and a running counter, so neither parallel test programs nor two
 * endpoints in one program share a name.
 */
#include <windows.h>

#include <atomic>

#include "tun_test_endpoint.h"

namespace yunfan::testing {

TestTunEndpoint::TestTunEndpoint() {
  static std::atomic<int> counter{0};
  name_ = "\\\\.\\pipe\\Yunfan.Tun.test." + std::to_string(::GetCurrentProcessId()) + "." +
          std::to_string(counter++);
}

std::filesystem::path ThisExecutable() {
  std::wstring path(32768, L'\0');
  // The call returns the length without the terminator, and the resize cuts the buffer to it.
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

}  // namespace yunfan::testing
