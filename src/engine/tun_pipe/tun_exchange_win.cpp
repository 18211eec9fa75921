#include <array>
#include <string>

#include "engine/platform/handles_win.h"
#include "engine/tun_pipe/pipe_io_win.h"
#include "engine/tun_pipe/tun_pipe_win.h"

namespace yunfan {
namespace {

// How long a client waits for the instance that serves the client before it.
constexpr DWORD kBusyWaitMs = 100;

// The service may learn who the client is (its client check needs that) but may never act as
// the client: identification-level impersonation only, fixed when the pipe opens.
constexpr DWORD kClientSecurityFlags = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;

std::uint32_t ErrorOr31(DWORD error) {
  return error != 0 ? static_cast<std::uint32_t>(error) : std::uint32_t{kTunErrorGenericFailure};
}

}  // namespace

const char kDefaultTunEndpoint[] = "\\\\.\\pipe\\Yunfan.Tun.v1";

std::uint32_t ExchangeWithTunService(const std::string& endpoint,
                                     std::span<const std::uint8_t, kTunRequestSize> request,
                                     std::span<std::uint8_t, kTunReplySize> reply,
                                     std::chrono::milliseconds timeout) {
  const UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return ErrorOr31(::GetLastError());
  const UniqueServiceHandle service(
      ::OpenServiceW(manager.get(), kTunServiceName, SERVICE_QUERY_STATUS));
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!service ||
      !::QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                              reinterpret_cast<BYTE*>(&status), sizeof(status), &needed) ||
      status.dwCurrentState != SERVICE_RUNNING) {
    return kTunErrorServiceNotActive;
  }
  // Pipe names are plain ASCII.
  const std::wstring pipe_name(endpoint.begin(), endpoint.end());
  return ExchangeWithTunPipe(pipe_name.c_str(), status.dwProcessId, request, reply, timeout);
}

std::uint32_t ExchangeWithTunPipe(const wchar_t* pipe_name, std::uint32_t server_process_id,
                                  std::span<const std::uint8_t, kTunRequestSize> request,
                                  std::span<std::uint8_t, kTunReplySize> reply,
                                  std::chrono::milliseconds timeout) {
  // Only a wait for a busy instance to come free; opening tells what happened.
  ::WaitNamedPipeW(pipe_name, kBusyWaitMs);
  const UniqueHandle pipe(::CreateFileW(pipe_name, GENERIC_READ | GENERIC_WRITE, /*dwShareMode=*/0,
                                        nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OVERLAPPED | kClientSecurityFlags, nullptr));
  if (!pipe) return ErrorOr31(::GetLastError());

  // Any process can create a pipe of that name while the service is down or between
  // instances; only the service's own instance may receive the profile.
  ULONG actual_server = 0;
  if (!::GetNamedPipeServerProcessId(pipe.get(), &actual_server) ||
      actual_server != server_process_id) {
    return kTunErrorAccessDenied;
  }

  std::array<std::uint8_t, kTunRequestSize> outgoing{};
  std::copy(request.begin(), request.end(), outgoing.begin());
  if (!PipeIo(pipe.get(), outgoing, IoDirection::kWrite, timeout) ||
      !PipeIo(pipe.get(), reply, IoDirection::kRead, timeout)) {
    return kTunErrorTimeout;
  }
  return 0;
}

}  // namespace yunfan
