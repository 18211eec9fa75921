// The desktop program's real entry, single instance and recovery watcher, with a console
// stand-in for the window: it points the user's proxy at a local port as a connect would, says
// so through the event "Local\Yunfan.TestDriver.Ready." + pid, and on the event
// "Local\Yunfan.TestDriver.Exit." + pid disconnects (restores the proxy) and ends normally.

#include <windows.h>

#include <string>

#include "desktop/process/program_entry.h"
#include "engine/platform/file_journal_storage.h"
#include "engine/platform/handles_win.h"
#include "engine/platform/user_proxy_settings.h"
#include "engine/proxy/proxy_journal_path.h"
#include "engine/proxy/system_proxy_controller.h"

namespace {

constexpr DWORD kLifetimeMs = 120000;

int RunConnectedStandIn() {
  const std::wstring pid = std::to_wstring(::GetCurrentProcessId());
  yunfan::UniqueHandle ready(
      ::CreateEventW(nullptr, TRUE, FALSE, (L"Local\\Yunfan.TestDriver.Ready." + pid).c_str()));
  yunfan::UniqueHandle exit(
      ::CreateEventW(nullptr, TRUE, FALSE, (L"Local\\Yunfan.TestDriver.Exit." + pid).c_str()));
  if (!ready || !exit) return 1;

  const auto settings = yunfan::CreateUserProxySettings();
  yunfan::FileJournalStorage journal(yunfan::ProxyJournalPath());
  yunfan::SystemProxyController proxy(*settings, journal);
  if (!proxy.Apply(17997).ok) return 1;
  ::SetEvent(ready.get());
  if (::WaitForSingleObject(exit.get(), kLifetimeMs) != WAIT_OBJECT_0) return 1;
  return proxy.Restore().ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  return yunfan::RunDesktopProgram(yunfan::CurrentCommandLine(argc, argv), RunConnectedStandIn);
}
