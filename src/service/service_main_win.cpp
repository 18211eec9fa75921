// yunfan_service on Windows: "--install" and "--remove" manage the service "YunfanTun"; any
// other command line runs the service dispatcher, which only the service manager can start.

#include <windows.h>

#include <cwchar>

#include "service/installation.h"
#include "service/service_run.h"

namespace {

constexpr wchar_t kServiceName[] = L"YunfanTun";
// Stop, shutdown and power events while running; nothing otherwise.
constexpr DWORD kRunningControls =
    SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_POWEREVENT;
// Told to the service manager with a pending stop: the host may need up to 15 seconds to finish.
constexpr DWORD kStopWaitHintMs = 15000;

// Shared with the control handler, which runs on the dispatcher's thread.
SERVICE_STATUS_HANDLE status_handle = nullptr;
// Null until ServiceMain sets it, hence the checks in the handler.
yunfan::ServiceSignals* signals = nullptr;

void ReportStatus(DWORD state, DWORD exit_code) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  // These controls are accepted only while running, so none is delivered during the start or once
  // a stop is pending.
  status.dwControlsAccepted = state == SERVICE_RUNNING ? kRunningControls : 0;
  status.dwWin32ExitCode = exit_code;
  status.dwServiceSpecificExitCode = 0;
  status.dwCheckPoint = 0;
  status.dwWaitHint = state == SERVICE_STOP_PENDING ? kStopWaitHintMs : 0;
  ::SetServiceStatus(status_handle, &status);
}

DWORD WINAPI ControlHandler(DWORD control, DWORD event_type, LPVOID, LPVOID) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      // Pending is reported before the stop is requested; the other way round it could overwrite
      // the final SERVICE_STOPPED from ServiceMain's thread.
      ReportStatus(SERVICE_STOP_PENDING, 0);
      if (signals != nullptr) signals->RequestStop();
      break;
    case SERVICE_CONTROL_POWEREVENT:
      // Only sets a flag, so the handler returns at once; the host's thread drops the tunnel on
      // its next round.
      if (event_type == PBT_APMSUSPEND && signals != nullptr) signals->ReportSuspend();
      break;
    default:
      break;
  }
  return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
  // Static, because the handler may still use the pointer after this function returns. The pointer
  // is set before the registration, since controls can arrive from then on.
  static yunfan::ServiceSignals service_signals;
  signals = &service_signals;
  status_handle = ::RegisterServiceCtrlHandlerExW(kServiceName, ControlHandler, nullptr);
  if (status_handle == nullptr) return;
  const yunfan::ServiceSettings settings = yunfan::LoadServiceSettings();
  const int exit_code =
      yunfan::RunServiceHost(settings, service_signals, [] { ReportStatus(SERVICE_RUNNING, 0); });
  // The host's exit code becomes the service's Win32 exit code, where 5 means access denied.
  ReportStatus(SERVICE_STOPPED, static_cast<DWORD>(exit_code));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_line, int) {
  const wchar_t* text = command_line != nullptr ? command_line : L"";
  if (std::wcscmp(text, L"--install") == 0) {
    return static_cast<int>(yunfan::InstallOrRemove(yunfan::InstallAction::kInstall));
  }
  if (std::wcscmp(text, L"--remove") == 0) {
    return static_cast<int>(yunfan::InstallOrRemove(yunfan::InstallAction::kRemove));
  }
  // The null pair marks the end of the table.
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(kServiceName), ServiceMain},
                                  {nullptr, nullptr}};
  // Blocks until the service has stopped. Started from a console it fails with error 1063, which
  // becomes the exit code.
  if (!::StartServiceCtrlDispatcherW(table)) return static_cast<int>(::GetLastError());
  return 0;
}
