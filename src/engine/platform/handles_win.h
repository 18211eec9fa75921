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

// Owns an open registry key and closes it on destruction.
class UniqueRegistryKey {
 public:
  UniqueRegistryKey() = default;
  UniqueRegistryKey(UniqueRegistryKey&& other) noexcept
      : key_(std::exchange(other.key_, nullptr)) {}
  UniqueRegistryKey& operator=(UniqueRegistryKey&& other) noexcept {
    reset();
    key_ = std::exchange(other.key_, nullptr);
    return *this;
  }
  UniqueRegistryKey(const UniqueRegistryKey&) = delete;
  UniqueRegistryKey& operator=(const UniqueRegistryKey&) = delete;
  ~UniqueRegistryKey() { reset(); }

  HKEY get() const { return key_; }
  HKEY* put() {
    reset();
    return &key_;
  }
  bool valid() const { return key_ != nullptr; }
  void reset() {
    if (key_ != nullptr) ::RegCloseKey(std::exchange(key_, nullptr));
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace yunfan
