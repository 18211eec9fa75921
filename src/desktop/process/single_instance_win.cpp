#include "desktop/process/single_instance.h"

#include "engine/platform/handles_win.h"

namespace yunfan {
namespace {

// Local namespace: one instance per user logon.
constexpr wchar_t kInstanceMutexName[] = L"Local\\Yunfan.Client";
constexpr wchar_t kMainWindowTitleW[] = L"Yunfan VPN";

// An abandoned mutex (its owner died) is as good as a released one.
bool Acquired(DWORD wait_result) {
  return wait_result == WAIT_OBJECT_0 || wait_result == WAIT_ABANDONED;
}

}  // namespace

struct SingleInstance::Lock {
  UniqueHandle mutex;
  bool owned = false;
};

SingleInstance::SingleInstance() : lock_(std::make_unique<Lock>()) {}

SingleInstance::~SingleInstance() {
  Release();
}

InstanceClaim SingleInstance::Claim(int wait_ms) {
  Release();
  lock_->mutex.reset(::CreateMutexW(nullptr, /*bInitialOwner=*/TRUE, kInstanceMutexName));
  if (!lock_->mutex) return InstanceClaim::kFailed;
  if (::GetLastError() != ERROR_ALREADY_EXISTS) {
    lock_->owned = true;
    return InstanceClaim::kOwner;
  }
  lock_->owned = Acquired(::WaitForSingleObject(lock_->mutex.get(), static_cast<DWORD>(wait_ms)));
  return lock_->owned ? InstanceClaim::kOwner : InstanceClaim::kOtherRunning;
}

bool SingleInstance::ClaimExisting(int wait_ms) {
  Release();
  lock_->mutex.reset(::CreateMutexW(nullptr, /*bInitialOwner=*/FALSE, kInstanceMutexName));
  if (!lock_->mutex) return false;
  lock_->owned = Acquired(::WaitForSingleObject(lock_->mutex.get(), static_cast<DWORD>(wait_ms)));
  return lock_->owned;
}

void SingleInstance::Release() {
  if (lock_->owned) ::ReleaseMutex(lock_->mutex.get());
  lock_->owned = false;
  lock_->mutex.reset();
}

bool ShowRunningInstance() {
  HWND window = ::FindWindowW(nullptr, kMainWindowTitleW);
  if (window == nullptr) return false;
  // SW_RESTORE also shows a window that was hidden to the tray.
  ::ShowWindow(window, SW_RESTORE);
  ::SetForegroundWindow(window);
  return true;
}

}  // namespace yunfan
