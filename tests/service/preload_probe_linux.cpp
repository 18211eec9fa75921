// Loaded with LD_PRELOAD into the installed client by the service's tests, as an attacker's
// library would be: it marks the file YUNFAN_PRELOAD_MARK names, to show it ran in the client.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

__attribute__((constructor)) void MarkLoaded() {
  const char* mark = std::getenv("YUNFAN_PRELOAD_MARK");
  if (mark == nullptr) return;
  const int file = ::open(mark, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0) return;
  constexpr char kText[] = "loaded\n";
  [[maybe_unused]] const auto written = ::write(file, kText, sizeof(kText) - 1);
  ::close(file);
}

}  // namespace
