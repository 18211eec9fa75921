#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "engine/paths/runtime_paths.h"
#include "engine/platform/process_handle.h"
#include "engine/runtime/engine_settings.h"
#include "engine/runtime_result.h"

namespace yunfan {

class FileJournalStorage;
class MihomoProcess;
class SystemProxyController;
class UserProxySettings;
struct ConnectionProfile;
struct TunRequest;

// What a health check of the running kernel needs, read in one go under the engine's lock so
// that the check itself can run without it.
struct KernelHealthTarget {
  bool connected = false;
  std::uint32_t port = 17997;  // the kernel's mixed port
  ProcessHandle kernel;        // the caller's own reference; empty unless a kernel is held
};

// The VPN engine, one per process: turns a connection profile into a proven tunnel and back,
// and reports the tunnel's state. The desktop program runs the kernel itself and points the
// user's system proxy at it, or hands TUN capture to the service; the service runs the kernel
// with TUN. Every failure is a result; nothing throws.
class VpnRuntime {
 public:
  // In the desktop program, at once puts back proxy settings that a crashed run left behind
  // (the state becomes "error" if that fails).
  explicit VpnRuntime(EngineMode mode, EngineSettings settings = EngineSettings::Defaults());
  // The same with the user's proxy settings supplied, for tests.
  VpnRuntime(EngineMode mode, EngineSettings settings,
             std::unique_ptr<UserProxySettings> proxy_settings);
  ~VpnRuntime();  // disconnects
  VpnRuntime(const VpnRuntime&) = delete;
  VpnRuntime& operator=(const VpnRuntime&) = delete;

  // Connects with the profile map in `arguments` (may be null), disconnecting first. Blocks for
  // the whole sequence (seconds; up to about 45 s through the service).
  RuntimeResult Connect(const EncodableValue* arguments);

  // Ends the tunnel, restores the user's proxy and deletes the configuration file.
  RuntimeResult Disconnect();

  // The state's name: "idle", "connecting", "connected", "disconnecting" or "error". Never waits
  // for a running operation; then it reports the last state that operation published.
  RuntimeResult State();

  // Always {"requestedPermission": false}: nothing needs the user's permission here.
  RuntimeResult Prepare();

  // State, port and a reference to the kernel, read under the lock (waiting for a running
  // operation). The reference stays the caller's to use without the lock.
  KernelHealthTarget ReadKernelHealthTarget();

 private:
  enum StateValue : std::int32_t {
    kIdle = 0,
    kConnecting = 1,
    kConnected = 2,
    kDisconnecting = 3,
    kError = 4,
  };

  RuntimeResult ConnectThroughService(const ConnectionProfile& profile);
  RuntimeResult ConnectHere(const ConnectionProfile& profile);
  void PollService();
  void NoticeKernelDeath();
  RuntimeResult Fail(RuntimeResult result);
  RuntimeResult StopKernelAndFail(RuntimeResult result);
  bool desktop() const { return mode_ == EngineMode::kDesktop; }

  const EngineMode mode_;
  const EngineSettings settings_;
  std::atomic<std::int32_t> state_{kIdle};
  std::recursive_mutex lock_;
  std::unique_ptr<MihomoProcess> mihomo_;
  std::uint32_t port_ = 17997;
  std::filesystem::path mihomo_path_;
  std::filesystem::path config_path_;
  std::unique_ptr<UserProxySettings> proxy_settings_;
  std::unique_ptr<FileJournalStorage> proxy_journal_;
  std::unique_ptr<SystemProxyController> proxy_;
  bool tun_via_service_ = false;
  bool tun_local_ = false;
  std::chrono::steady_clock::time_point last_status_poll_{};
};

}  // namespace yunfan
