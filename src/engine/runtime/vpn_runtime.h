#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "engine/config/mixed_port.h"
#include "engine/paths/runtime_paths.h"
#include "engine/platform/process_handle.h"
#include "engine/runtime/engine_settings.h"
#include "engine/runtime/engine_system.h"
#include "engine/runtime_result.h"

namespace yunfan {

class MihomoProcess;
class SystemProxyController;
struct ConnectionProfile;

// The engine's state as `State` names it.
enum class EngineState : std::int32_t {
  kIdle = 0,           // "idle": nothing running
  kConnecting = 1,     // "connecting"
  kConnected = 2,      // "connected": tunnel proven and in use
  kDisconnecting = 3,  // "disconnecting"
  kError = 4,          // "error": the last operation failed, or a running tunnel died
};

// What a health check of the running kernel needs, read in one go under the engine's lock so
// that the check itself can run without it.
struct KernelHealthTarget {
  EngineState state = EngineState::kIdle;
  std::uint32_t port = kDefaultMixedPort;  // the kernel's mixed port
  ProcessHandle kernel;  // a reference of the caller's own; empty unless a kernel is held
};

// The VPN engine, one per process: turns a connection profile into a proven tunnel and back,
// and reports the tunnel's state. The desktop program runs the kernel itself and points the
// user's system proxy at it, or hands TUN capture to the service; the service runs the kernel
// with TUN and never touches a system proxy. Every failure is a result; nothing throws.
class VpnRuntime {
 public:
  // In the desktop program, at once puts back proxy settings that a crashed run left behind
  // (the state becomes "error" if that fails).
  explicit VpnRuntime(EngineMode mode, EngineSettings settings = EngineSettings::Defaults());
  // The same with the user's proxy settings supplied, for tests.
  VpnRuntime(EngineMode mode, EngineSettings settings,
             std::unique_ptr<UserProxySettings> proxy_settings);
  // The same with any of the system's parts supplied, for tests.
  VpnRuntime(EngineMode mode, EngineSettings settings, EngineSystem system);
  ~VpnRuntime();  // disconnects
  VpnRuntime(const VpnRuntime&) = delete;
  VpnRuntime& operator=(const VpnRuntime&) = delete;

  // Connects with the profile map in `arguments` (may be null), disconnecting first. Blocks for
  // the whole sequence (seconds; up to about 45 s through the service). Fails without trying
  // when the disconnect left something of the last tunnel in place.
  RuntimeResult Connect(const EncodableValue* arguments);

  // Ends the tunnel, restores the user's proxy and deletes the configuration file.
  RuntimeResult Disconnect();

  // The state's name: "idle", "connecting", "connected", "disconnecting" or "error". Never waits
  // for a running operation; then it reports the last state that operation published.
  RuntimeResult State();

  // Always {"requestedPermission": false}: nothing needs the user's permission here.
  RuntimeResult Prepare();

  // Whether TUN capture can be offered: the TUN service is installed and running. Asks the
  // system only, never the service, so it answers at once even during a connect.
  RuntimeResult TunServiceAvailable();

  // State, port and a reference to the kernel, read under the lock (waiting for a running
  // operation). The reference stays the caller's to use without the lock, also after the
  // engine stopped that kernel: it then reports it as no longer alive.
  KernelHealthTarget ReadKernelHealthTarget();

 private:
  // What the current or last connection holds.
  enum class Tunnel {
    kNone,
    kKernel,         // a kernel here, the system proxy pointing at it
    kKernelWithTun,  // a kernel here with the TUN adapter (the service's engine)
    kService,        // the TUN service holds it; the system proxy points at its kernel
  };

  RuntimeResult DisconnectLocked();
  RuntimeResult ConnectThroughService(const ConnectionProfile& profile);
  RuntimeResult ConnectHere(const ConnectionProfile& profile);
  void PollService();
  void NoticeKernelDeath();
  RuntimeResult Fail(RuntimeResult result);
  RuntimeResult StopKernelAndFail(RuntimeResult result);
  bool desktop() const { return mode_ == EngineMode::kDesktop; }

  const EngineMode mode_;
  const EngineSettings settings_;
  std::atomic<EngineState> state_{EngineState::kIdle};
  std::mutex lock_;
  std::unique_ptr<MihomoProcess> mihomo_;
  std::uint32_t port_ = kDefaultMixedPort;
  std::filesystem::path mihomo_path_;
  std::filesystem::path config_path_;
  EngineSystem system_;
  std::unique_ptr<SystemProxyController> proxy_;
  Tunnel tunnel_ = Tunnel::kNone;
  std::chrono::steady_clock::time_point last_status_poll_{};
};

}  // namespace yunfan
