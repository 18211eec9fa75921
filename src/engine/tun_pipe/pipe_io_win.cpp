#include "engine/tun_pipe/pipe_io_win.h"

#include <algorithm>

#include "engine/platform/handles_win.h"

namespace yunfan {

bool PipeIo(void* pipe, std::span<std::uint8_t> buffer, IoDirection direction,
            std::chrono::milliseconds timeout) {
  const UniqueHandle event(
      ::CreateEventW(nullptr, /*bManualReset=*/TRUE, /*bInitialState=*/FALSE, nullptr));
  if (!event) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::size_t done = 0;
  // A byte pipe may hand over fewer bytes than asked for; the rest follows in further transfers.
  while (done < buffer.size()) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    const auto rest = buffer.subspan(done);
    const auto size = static_cast<DWORD>(rest.size());
    const BOOL completed = direction == IoDirection::kWrite
                               ? ::WriteFile(pipe, rest.data(), size, nullptr, &overlapped)
                               : ::ReadFile(pipe, rest.data(), size, nullptr, &overlapped);
    if (!completed) {
      if (::GetLastError() != ERROR_IO_PENDING) return false;
      const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     deadline - std::chrono::steady_clock::now()),
                                 std::chrono::milliseconds(0));
      if (::WaitForSingleObject(event.get(), static_cast<DWORD>(left.count())) != WAIT_OBJECT_0) {
        // The system still owns the buffer and the event until the cancellation completes.
        ::CancelIoEx(pipe, &overlapped);
        DWORD ignored = 0;
        ::GetOverlappedResult(pipe, &overlapped, &ignored, /*bWait=*/TRUE);
        return false;
      }
    }
    DWORD transferred = 0;
    if (!::GetOverlappedResult(pipe, &overlapped, &transferred, /*bWait=*/FALSE) ||
        transferred == 0) {
      return false;
    }
    done += transferred;
  }
  return true;
}

}  // namespace yunfan
