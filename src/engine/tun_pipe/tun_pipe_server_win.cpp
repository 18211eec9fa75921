#include "engine/tun_pipe/tun_pipe_server_win.h"

#include <array>

#include "engine/tun_pipe/pipe_io_win.h"

namespace yunfan {
namespace {

// Duplex and overlapped, so every transfer can be bounded and cancelled. First instance only:
// if any other process already serves this name, creation fails instead of joining its
// instances, so a squatter cannot share the name with the service.
constexpr DWORD kPipeOpenMode =
    PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE;
// A plain byte stream; clients on other machines are refused by the system before they connect.
constexpr DWORD kPipeMode =
    PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
constexpr DWORD kDefaultTimeoutMs = 1000;

}  // namespace

std::optional<TunPipeInstance> TunPipeInstance::Create(const wchar_t* pipe_name,
                                                       void* security_descriptor) {
  SECURITY_ATTRIBUTES attributes{.nLength = sizeof(SECURITY_ATTRIBUTES),
                                 .lpSecurityDescriptor = security_descriptor,
                                 .bInheritHandle = FALSE};
  UniqueHandle pipe(::CreateNamedPipeW(pipe_name, kPipeOpenMode, kPipeMode, /*nMaxInstances=*/1,
                                       /*nOutBufferSize=*/kTunReplySize,
                                       /*nInBufferSize=*/kTunRequestSize, kDefaultTimeoutMs,
                                       &attributes));
  if (!pipe) return std::nullopt;
  return TunPipeInstance(std::move(pipe));
}

TunPipeInstance::~TunPipeInstance() {
  if (!pipe_) return;
  if (replied_) {
    // Disconnecting throws away what the client has not read yet: wait (bounded) until it
    // closes its end, which it does right after reading the reply.
    std::array<std::uint8_t, 1> ignored{};
    (void)PipeIo(pipe_.get(), ignored, IoDirection::kRead, kTunServerIoTimeout);
  }
  ::DisconnectNamedPipe(pipe_.get());
}

bool TunPipeInstance::WaitForClient(std::chrono::milliseconds timeout) {
  const UniqueHandle event(
      ::CreateEventW(nullptr, /*bManualReset=*/TRUE, /*bInitialState=*/FALSE, nullptr));
  if (!event) return false;
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.get();
  if (::ConnectNamedPipe(pipe_.get(), &overlapped)) return true;
  const DWORD error = ::GetLastError();
  if (error == ERROR_PIPE_CONNECTED) return true;
  if (error != ERROR_IO_PENDING) return false;
  DWORD ignored = 0;
  if (::WaitForSingleObject(event.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    ::CancelIoEx(pipe_.get(), &overlapped);
    ::GetOverlappedResult(pipe_.get(), &overlapped, &ignored, /*bWait=*/TRUE);
    return false;
  }
  return ::GetOverlappedResult(pipe_.get(), &overlapped, &ignored, /*bWait=*/FALSE) != FALSE;
}

std::uint32_t TunPipeInstance::ClientProcessId() const {
  ULONG process_id = 0;
  return ::GetNamedPipeClientProcessId(pipe_.get(), &process_id) ? process_id : 0;
}

bool TunPipeInstance::ReadRequest(std::span<std::uint8_t, kTunRequestSize> request,
                                  std::chrono::milliseconds timeout) {
  return PipeIo(pipe_.get(), request, IoDirection::kRead, timeout);
}

bool TunPipeInstance::WriteReply(std::span<const std::uint8_t, kTunReplySize> reply,
                                 std::chrono::milliseconds timeout) {
  std::array<std::uint8_t, kTunReplySize> outgoing{};
  std::copy(reply.begin(), reply.end(), outgoing.begin());
  replied_ = PipeIo(pipe_.get(), outgoing, IoDirection::kWrite, timeout);
  return replied_;
}

}  // namespace yunfan
