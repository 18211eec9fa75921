#include "engine/runtime/vpn_runtime.h"

#include <thread>

#include "engine/config/mihomo_config_writer.h"
#include "engine/kernel/controller_secret.h"
#include "engine/kernel/local_port.h"
#include "engine/kernel/mihomo_process.h"
#include "engine/platform/file_journal_storage.h"
#include "engine/platform/readiness_probe.h"
#include "engine/platform/user_proxy_settings.h"
#include "engine/profile/connection_profile.h"
#include "engine/profile/validate_profile.h"
#include "engine/proxy/proxy_journal_path.h"
#include "engine/proxy/system_proxy_controller.h"
#include "engine/readiness/readiness_checks.h"
#include "engine/readiness/readiness_waits.h"
#include "engine/tun_pipe/tun_records.h"
#include "engine/tun_pipe/tun_transact.h"

namespace yunfan {
namespace {

constexpr std::chrono::milliseconds kServiceConnectTimeout{45000};
constexpr std::chrono::milliseconds kServiceDisconnectTimeout{10000};
constexpr std::chrono::milliseconds kServiceStatusTimeout{200};
constexpr std::chrono::milliseconds kServiceStatusInterval{2000};
constexpr char kServiceUnavailable[] =
    "TUN service is unavailable. Reinstall Yunfan with administrator approval.";

const char* StateName(std::int32_t state) {
  switch (state) {
    case 0:
      return "idle";
    case 1:
      return "connecting";
    case 2:
      return "connected";
    case 3:
      return "disconnecting";
    default:
      return "error";
  }
}

RuntimeResult FromProxyResult(const ProxyResult& result) {
  return RuntimeResult::Failure(result.code, result.message);
}

// The readiness looks for the running kernel on its port.
class KernelReadiness final : public ReadinessProbe {
 public:
  KernelReadiness(const MihomoProcess& mihomo, std::uint32_t port, const EngineSettings& settings)
      : mihomo_(mihomo), port_(port), probe_{settings.probe_host, settings.probe_extra_ca_file} {}

  bool KernelAlive() override { return mihomo_.MihomoAlive(); }
  bool ListenerOpen() override { return yunfan::ListenerOpen(mihomo_.process_id(), port_); }
  bool TunRouteReady() override { return yunfan::TunRouteReady(); }
  bool ProbeExit(std::uint32_t* status) override {
    return yunfan::ProbeExit(
        probe_, port_, [this] { return mihomo_.MihomoAlive(); }, status);
  }
  void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
  std::chrono::milliseconds Now() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  }

 private:
  const MihomoProcess& mihomo_;
  const std::uint32_t port_;
  const ProbeSettings probe_;
};

}  // namespace

VpnRuntime::VpnRuntime(EngineMode mode, EngineSettings settings)
    : VpnRuntime(mode, std::move(settings), CreateUserProxySettings()) {}

VpnRuntime::VpnRuntime(EngineMode mode, EngineSettings settings,
                       std::unique_ptr<UserProxySettings> proxy_settings)
    : mode_(mode),
      settings_(std::move(settings)),
      mihomo_(std::make_unique<MihomoProcess>()),
      proxy_settings_(std::move(proxy_settings)),
      proxy_journal_(std::make_unique<FileJournalStorage>(ProxyJournalPath())),
      proxy_(std::make_unique<SystemProxyController>(*proxy_settings_, *proxy_journal_)) {
  // A previous run that died may have left the user's proxy pointing at a dead listener.
  if (desktop() && !proxy_->Restore().ok) state_ = kError;
}

VpnRuntime::~VpnRuntime() {
  Disconnect();
}

RuntimeResult VpnRuntime::Fail(RuntimeResult result) {
  state_ = kError;
  return result;
}

RuntimeResult VpnRuntime::StopKernelAndFail(RuntimeResult result) {
  mihomo_->StopMihomo();
  return Fail(std::move(result));
}

RuntimeResult VpnRuntime::Connect(const EncodableValue* arguments) {
  std::lock_guard lock(lock_);
  if (auto disconnected = Disconnect(); !disconnected.ok) return disconnected;
  state_ = kConnecting;

  ConnectionProfile profile;
  if (auto valid = ValidateProfile(arguments, profile); !valid.ok) return Fail(std::move(valid));
  if (profile.capture_mode == "tun" && desktop()) return ConnectThroughService(profile);
  return ConnectHere(profile);
}

RuntimeResult VpnRuntime::ConnectThroughService(const ConnectionProfile& profile) {
  TunRequest request;
  if (!PackTunRequest(profile, request)) {
    return Fail(
        RuntimeResult::Failure("invalid_tun_profile", "Unsupported TUN connection parameters."));
  }
  const TunReply reply = TunTransact(settings_.tun_endpoint, request, kServiceConnectTimeout);
  if (reply.error == kTunErrorNone && reply.state == kTunStateConnected) {
    tun_via_service_ = true;
    const ProxyResult applied = proxy_->Apply(static_cast<int>(reply.port));
    if (applied.ok) {
      state_ = kConnected;
      return RuntimeResult::Success();
    }
    Disconnect();
    return Fail(FromProxyResult(applied));
  }
  const std::string message(reply.message);  // NUL-ended: the reply was checked
  return Fail(RuntimeResult::Failure("tun_service_failed",
                                     message.empty() ? kServiceUnavailable : message,
                                     std::to_string(reply.error)));
}

RuntimeResult VpnRuntime::ConnectHere(const ConnectionProfile& profile) {
  tun_local_ = profile.capture_mode == "tun" && !desktop();
  mihomo_path_ = LocateMihomo(mode_);
  if (mihomo_path_.empty()) {
    return Fail(RuntimeResult::Failure("mihomo_missing",
                                       "Mihomo executable was not found for Windows VPN."));
  }
  const auto runtime_directory = ResolveRuntimeDirectory(mode_);
  port_ = PickLocalPort();
  if (port_ == 0) {
    return Fail(
        RuntimeResult::Failure("proxy_port_unavailable", "No local proxy port is available."));
  }
  const auto secret = CreateControllerSecret();
  if (!secret) {
    return Fail(RuntimeResult::Failure("controller_secret_failed",
                                       "Unable to create Mihomo controller secret."));
  }
  const ConfigFileResult written =
      WriteMihomoConfig(profile, runtime_directory, *secret, static_cast<int>(port_));
  if (!written.ok) return Fail(RuntimeResult::Failure(written.code, written.message));
  config_path_ = written.path;

  if (auto geo = CheckGeoData(mihomo_path_); !geo.ok) return Fail(std::move(geo));
  if (auto checked = CheckMihomoConfig(mihomo_path_, config_path_); !checked.ok) {
    return Fail(std::move(checked));
  }
  if (auto launched = mihomo_->LaunchMihomo(mihomo_path_, config_path_); !launched.ok) {
    return Fail(std::move(launched));
  }

  KernelReadiness readiness(*mihomo_, port_, settings_);
  if (!WaitForListener(readiness)) {
    return StopKernelAndFail(RuntimeResult::Failure(
        "mihomo_listener_unavailable", "Mihomo did not open the local proxy listener."));
  }
  const auto route_unavailable = [] {
    return RuntimeResult::Failure("tun_route_unavailable",
                                  "The TUN adapter did not install its route.");
  };
  if (tun_local_ && !WaitForTunRoute(readiness)) return StopKernelAndFail(route_unavailable());
  std::uint32_t status = 0;
  if (!ProbeExitWithRetries(readiness, tun_local_, &status)) {
    return StopKernelAndFail(
        RuntimeResult::Failure("proxy_exit_unreachable",
                               "The selected VPN exit could not reach HTTPS. Try another country.",
                               std::to_string(status)));
  }
  if (tun_local_ && !TunRouteReady()) return StopKernelAndFail(route_unavailable());
  if (!tun_local_) {
    if (const ProxyResult applied = proxy_->Apply(static_cast<int>(port_)); !applied.ok) {
      return StopKernelAndFail(FromProxyResult(applied));
    }
  }
  state_ = kConnected;
  return RuntimeResult::Success();
}

RuntimeResult VpnRuntime::Disconnect() {
  std::lock_guard lock(lock_);
  state_ = kDisconnecting;
  if (tun_via_service_) {
    TunRequest request;
    InitTunRequest(request);
    request.command = kTunCommandDisconnect;
    const TunReply reply = TunTransact(settings_.tun_endpoint, request, kServiceDisconnectTimeout);
    if (reply.error != kTunErrorNone && reply.error != kTunErrorServiceNotActive) {
      return Fail(RuntimeResult::Failure("tun_disconnect_failed",
                                         "Unable to stop the TUN service connection."));
    }
    tun_via_service_ = false;
  }
  const ProxyResult restored = desktop() ? proxy_->Restore() : ProxyResult::Success();
  mihomo_->StopMihomo();
  if (!config_path_.empty()) {
    std::error_code error;
    std::filesystem::remove(config_path_, error);
    if (!error) config_path_.clear();
  }
  state_ = kIdle;
  tun_local_ = false;
  if (!restored.ok) return Fail(FromProxyResult(restored));
  return RuntimeResult::Success();
}

RuntimeResult VpnRuntime::State() {
  std::unique_lock lock(lock_, std::try_to_lock);
  if (lock.owns_lock()) {
    if (tun_via_service_) {
      PollService();
    } else if (state_ == kConnected && mihomo_->process_id() != 0 && !mihomo_->MihomoAlive()) {
      NoticeKernelDeath();
    }
  }
  return RuntimeResult::Success(EncodableValue(StateName(state_.load())));
}

void VpnRuntime::PollService() {
  const auto now = std::chrono::steady_clock::now();
  if (now - last_status_poll_ < kServiceStatusInterval) return;
  last_status_poll_ = now;
  TunRequest request;
  InitTunRequest(request);
  const TunReply reply = TunTransact(settings_.tun_endpoint, request, kServiceStatusTimeout);
  if (reply.error == kTunErrorNone) {
    switch (reply.state) {
      case kTunStateConnected:
        state_ = kConnected;
        break;
      case kTunStateBusy:
        state_ = kConnecting;
        break;
      case kTunStateIdle:
        state_ = kIdle;
        break;
      default:
        state_ = kError;
    }
  } else if (reply.error != kTunErrorTimeout && reply.error != kTunErrorPipeBusy) {
    state_ = kError;
  }
  if (state_ == kIdle || state_ == kError) proxy_->Restore();
}

void VpnRuntime::NoticeKernelDeath() {
  if (desktop()) proxy_->Restore();
  mihomo_->StopMihomo();
  state_ = kError;
}

KernelHealthTarget VpnRuntime::ReadKernelHealthTarget() {
  std::lock_guard lock(lock_);
  KernelHealthTarget target;
  target.connected = state_ == kConnected;
  target.port = port_;
  // The kernel is this process's child and not yet reaped while the engine holds it, so its id
  // cannot name another process here.
  if (mihomo_->process_id() != 0) target.kernel = ProcessHandle::Open(mihomo_->process_id());
  return target;
}

RuntimeResult VpnRuntime::Prepare() {
  return RuntimeResult::Success(EncodableMap{{"requestedPermission", false}});
}

}  // namespace yunfan
