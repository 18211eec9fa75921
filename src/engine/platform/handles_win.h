#pragma once

#include <windows.h>

#include <utility>

namespace yunfan {

// Owns a kernel HANDLE (INVALID_HANDLE_VALUE or null means none) and closes it on destruction,
// keeping the thread's last error intact so a failure can still be read after cleanup.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  [[nodiscard]] HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (valid()) {
      const DWORD last_error = ::GetLastError();
      ::CloseHandle(handle_);
      ::SetLastError(last_error);
    }
    handle_ = handle;
  }
  // Closes now and reports whether the close succeeded, which matters after writing.
  bool Close() { return !valid() || ::CloseHandle(release()) != FALSE; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace yunfan
