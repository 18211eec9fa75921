#pragma once

// Owners for every kind of Win32 handle the engine holds. Each closes its handle exactly once and
// keeps the thread's last error as it was, so a failing call's code survives the cleanup on its
// way to `details`.

#include <winsock2.h>
// Included after winsock2.h, which must come before windows.h.
#include <windows.h>

#include <utility>

namespace yunfan {

template <typename Traits>
class UniqueWin32 {
 public:
  using Handle = typename Traits::Handle;

  UniqueWin32() = default;
  explicit UniqueWin32(Handle handle) : handle_(handle) {}
  UniqueWin32(UniqueWin32&& other) noexcept : handle_(other.release()) {}
  UniqueWin32& operator=(UniqueWin32&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueWin32(const UniqueWin32&) = delete;
  UniqueWin32& operator=(const UniqueWin32&) = delete;
  ~UniqueWin32() { reset(); }

  Handle get() const { return handle_; }
  bool valid() const { return Traits::IsValid(handle_); }
  explicit operator bool() const { return valid(); }

  [[nodiscard]] Handle release() { return std::exchange(handle_, Traits::Invalid()); }
  // Closes now and reports whether that succeeded, which matters after writing a file.
  bool Close() { return !valid() || Traits::Close(release()); }
  void reset(Handle handle = Traits::Invalid()) {
    if (Traits::IsValid(handle_)) {
      const DWORD saved_error = ::GetLastError();
      Traits::Close(handle_);
      ::SetLastError(saved_error);
    }
    handle_ = handle;
  }

 private:
  Handle handle_ = Traits::Invalid();
};

// Kernel objects: processes, threads, jobs, events, files and pipes. Creation calls report
// failure either as null or as INVALID_HANDLE_VALUE, so neither is ever closed.
struct KernelHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static bool Close(Handle handle) { return ::CloseHandle(handle) != FALSE; }
};
using UniqueHandle = UniqueWin32<KernelHandleTraits>;

// Handles of the service control manager and of services.
struct ServiceHandleTraits {
  using Handle = SC_HANDLE;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle handle) { return handle != nullptr; }
  static bool Close(Handle handle) { return ::CloseServiceHandle(handle) != FALSE; }
};
using UniqueServiceHandle = UniqueWin32<ServiceHandleTraits>;

// Session, connection and request handles of WinHTTP. Closed in handles_win.cpp, because
// winhttp.h cannot share a translation unit with wininet.h.
struct WinHttpHandleTraits {
  using Handle = void*;  // HINTERNET
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle handle) { return handle != nullptr; }
  static bool Close(Handle handle);
};
using UniqueInternetHandle = UniqueWin32<WinHttpHandleTraits>;

// Memory the system allocates with LocalAlloc for the caller, such as converted security
// descriptors.
struct LocalMemoryTraits {
  using Handle = HLOCAL;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle handle) { return handle != nullptr; }
  static bool Close(Handle handle) { return ::LocalFree(handle) == nullptr; }
};
using UniqueLocalMemory = UniqueWin32<LocalMemoryTraits>;

// Memory the shell allocates with CoTaskMemAlloc, such as known-folder paths.
struct TaskMemoryTraits {
  using Handle = void*;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle handle) { return handle != nullptr; }
  static bool Close(Handle handle);
};
using UniqueTaskMemory = UniqueWin32<TaskMemoryTraits>;

// Winsock sockets.
struct SocketTraits {
  using Handle = SOCKET;
  static Handle Invalid() { return INVALID_SOCKET; }
  static bool IsValid(Handle handle) { return handle != INVALID_SOCKET; }
  static bool Close(Handle handle) { return ::closesocket(handle) == 0; }
};
using UniqueSocket = UniqueWin32<SocketTraits>;

// Open registry keys.
struct RegistryKeyTraits {
  using Handle = HKEY;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle handle) { return handle != nullptr; }
  static bool Close(Handle handle) { return ::RegCloseKey(handle) == ERROR_SUCCESS; }
};
using UniqueRegistryKey = UniqueWin32<RegistryKeyTraits>;

}  // namespace yunfan
