#include <array>
#include <string>

#include "engine/platform/handles_win.h"
#include "engine/platform/security_descriptor_win.h"
#include "engine/tun_pipe/pipe_io_win.h"
#include "engine/tun_pipe/tun_pipe_security_win.h"
#include "engine/tun_pipe/tun_transport.h"

namespace yunfan {
namespace {

inline constexpr wchar_t kTunServiceName[] = L"YunfanTun";

// Duplex and overlapped, so every transfer can be bounded and cancelled. First instance only:
// if any other process already serves this name, creation fails instead of joining its
// instances, so a squatter cannot share the name with the service.
constexpr DWORD kPipeOpenMode =
    PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE;
// A plain byte stream; clients on other machines are refused by the system before they connect.
constexpr DWORD kPipeMode =
    PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
constexpr DWORD kDefaultTimeoutMs = 1000;

// How long a client waits for the instance that serves the client before it.
constexpr DWORD kBusyWaitMs = 100;

// The service may learn who the client is (its client check needs that) but may never act as
// the client: identification-level impersonation only, fixed when the pipe opens.
constexpr DWORD kClientSecurityFlags = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;

std::uint32_t ErrorOr31(DWORD error) {
  return error != 0 ? static_cast<std::uint32_t>(error) : std::uint32_t{kTunErrorGenericFailure};
}

std::wstring WideName(const std::string& endpoint) {
  return std::wstring(endpoint.begin(), endpoint.end());  // pipe names are plain ASCII
}

std::span<std::uint8_t> BytesOf(auto& record) {
  return {reinterpret_cast<std::uint8_t*>(&record), sizeof(record)};
}

// Sends a copy: the system may read an overlapped write's buffer until the transfer ends.
template <typename Record>
bool SendRecord(HANDLE pipe, const Record& record, std::chrono::milliseconds timeout) {
  Record copy = record;
  return PipeIo(pipe, BytesOf(copy), IoDirection::kWrite, timeout);
}

// The process id of the running service, or nothing when it is not installed or not running.
std::optional<DWORD> RunningServiceProcessId() {
  const UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return std::nullopt;
  const UniqueServiceHandle service(
      ::OpenServiceW(manager.get(), kTunServiceName, SERVICE_QUERY_STATUS));
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!service ||
      !::QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                              reinterpret_cast<BYTE*>(&status), sizeof(status), &needed) ||
      status.dwCurrentState != SERVICE_RUNNING) {
    return std::nullopt;
  }
  return status.dwProcessId;
}

}  // namespace

const char kDefaultTunEndpoint[] = "\\\\.\\pipe\\Yunfan.Tun.v1";
const char kTunServiceUnavailableMessage[] =
    "TUN service is unavailable. Reinstall Yunfan with administrator approval.";

// Server side. The server keeps its one instance for its whole life and hands it to each
// connection in turn: between clients the name is never free for another process to take.

struct TunConnection::Platform {
  HANDLE pipe = nullptr;  // the server's instance, borrowed
  bool replied = false;
};

TunConnection::TunConnection(std::unique_ptr<Platform> platform, TunClientIdentity identity)
    : platform_(std::move(platform)), identity_(std::move(identity)) {}
TunConnection::TunConnection(TunConnection&& other) noexcept = default;

TunConnection::~TunConnection() {
  if (!platform_) return;
  if (platform_->replied) {
    // Disconnecting throws away what the client has not read yet: wait (bounded) until it
    // closes its end, which it does right after reading the reply. A request left unread (a
    // refused client's) is read past on the way, or the first byte would end the wait.
    const auto deadline = std::chrono::steady_clock::now() + kTunServerIoTimeout;
    std::array<std::uint8_t, 1> ignored{};
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !PipeIo(platform_->pipe, ignored, IoDirection::kRead, left)) break;
    }
  }
  ::DisconnectNamedPipe(platform_->pipe);
}

bool TunConnection::ReadRequest(TunRequest& request, std::chrono::milliseconds timeout) {
  return PipeIo(platform_->pipe, BytesOf(request), IoDirection::kRead, timeout);
}

bool TunConnection::WriteReply(const TunReply& reply, std::chrono::milliseconds timeout) {
  platform_->replied = SendRecord(platform_->pipe, reply, timeout);
  return platform_->replied;
}

struct TunServer::Platform {
  UniqueHandle pipe;
  UniqueHandle connect_event;
};

TunServer::TunServer(std::unique_ptr<Platform> platform) : platform_(std::move(platform)) {}
TunServer::TunServer(TunServer&& other) noexcept = default;
TunServer::~TunServer() = default;

std::optional<TunServer> TunServer::Create(const std::string& endpoint) {
  const UniqueLocalMemory descriptor = SecurityDescriptorFromSddl(kTunPipeSddl);
  if (!descriptor) return std::nullopt;
  SECURITY_ATTRIBUTES attributes{.nLength = sizeof(SECURITY_ATTRIBUTES),
                                 .lpSecurityDescriptor = descriptor.get(),
                                 .bInheritHandle = FALSE};
  auto platform = std::make_unique<Platform>();
  platform->pipe.reset(::CreateNamedPipeW(WideName(endpoint).c_str(), kPipeOpenMode, kPipeMode,
                                          /*nMaxInstances=*/1, /*nOutBufferSize=*/kTunReplySize,
                                          /*nInBufferSize=*/kTunRequestSize, kDefaultTimeoutMs,
                                          &attributes));
  platform->connect_event.reset(
      ::CreateEventW(nullptr, /*bManualReset=*/TRUE, /*bInitialState=*/FALSE, nullptr));
  if (!platform->pipe || !platform->connect_event) return std::nullopt;
  return TunServer(std::move(platform));
}

std::optional<TunConnection> TunServer::Accept(std::chrono::milliseconds timeout) {
  HANDLE pipe = platform_->pipe.get();
  ::ResetEvent(platform_->connect_event.get());
  OVERLAPPED overlapped{};
  overlapped.hEvent = platform_->connect_event.get();
  bool connected = ::ConnectNamedPipe(pipe, &overlapped) != FALSE;
  if (!connected) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_PIPE_CONNECTED) {
      connected = true;
    } else if (error == ERROR_NO_DATA) {
      ::DisconnectNamedPipe(pipe);  // the client came and went already; free the instance
      return std::nullopt;
    } else if (error != ERROR_IO_PENDING) {
      return std::nullopt;
    }
  }
  if (!connected) {
    DWORD ignored = 0;
    if (::WaitForSingleObject(overlapped.hEvent, static_cast<DWORD>(timeout.count())) !=
        WAIT_OBJECT_0) {
      ::CancelIoEx(pipe, &overlapped);
      // The system owns `overlapped` until the cancellation completes.
      ::GetOverlappedResult(pipe, &overlapped, &ignored, /*bWait=*/TRUE);
      return std::nullopt;
    }
    if (!::GetOverlappedResult(pipe, &overlapped, &ignored, /*bWait=*/FALSE)) {
      ::DisconnectNamedPipe(pipe);
      return std::nullopt;
    }
  }
  TunClientIdentity identity;
  ULONG process_id = 0;
  if (::GetNamedPipeClientProcessId(pipe, &process_id)) {
    identity.process_id = process_id;
    identity.process = ProcessHandle::Open(process_id);
    identity.executable = identity.process.Executable();
  }
  return TunConnection(
      std::make_unique<TunConnection::Platform>(TunConnection::Platform{pipe, false}),
      std::move(identity));
}

// Client side.

struct TunServiceConnection::Platform {
  UniqueHandle pipe;
};

TunServiceConnection::TunServiceConnection(std::unique_ptr<Platform> platform)
    : platform_(std::move(platform)) {}
TunServiceConnection::TunServiceConnection(TunServiceConnection&& other) noexcept = default;
TunServiceConnection::~TunServiceConnection() = default;

bool TunServicePresent(const std::string& /*endpoint*/) {
  // The pipe may be created by anyone while the service is down; only the service counts.
  return RunningServiceProcessId().has_value();
}

TunServiceConnection::OpenResult TunServiceConnection::Open(const std::string& endpoint,
                                                            TunServerTrust trust) {
  std::optional<DWORD> server_process_id;
  switch (trust) {
    case TunServerTrust::kInstalledService:
      server_process_id = RunningServiceProcessId();
      if (!server_process_id) return {std::nullopt, kTunErrorServiceNotActive};
      break;
    case TunServerTrust::kThisProcess:
      server_process_id = ::GetCurrentProcessId();
      break;
    case TunServerTrust::kNoOne:
      break;
  }
  const std::wstring pipe_name = WideName(endpoint);
  // Only a wait for a busy instance to come free; opening tells what happened.
  ::WaitNamedPipeW(pipe_name.c_str(), kBusyWaitMs);
  UniqueHandle pipe(::CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  /*dwShareMode=*/0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED | kClientSecurityFlags, nullptr));
  if (!pipe) return {std::nullopt, ErrorOr31(::GetLastError())};

  // Any process can create a pipe of that name while the service is down; only the service's
  // own instance may receive the profile.
  ULONG actual_server = 0;
  if (!server_process_id || !::GetNamedPipeServerProcessId(pipe.get(), &actual_server) ||
      actual_server != *server_process_id) {
    return {std::nullopt, kTunErrorAccessDenied};
  }
  return {TunServiceConnection(std::make_unique<Platform>(Platform{std::move(pipe)})), 0};
}

bool TunServiceConnection::WriteRequest(const TunRequest& request,
                                        std::chrono::milliseconds timeout) {
  return SendRecord(platform_->pipe.get(), request, timeout);
}

bool TunServiceConnection::ReadReply(TunReply& reply, std::chrono::milliseconds timeout) {
  return PipeIo(platform_->pipe.get(), BytesOf(reply), IoDirection::kRead, timeout);
}

}  // namespace yunfan
