#include "engine/runtime/vpn_runtime.h"

#include <thread>

#include "engine/config/mihomo_config_writer.h"
#include "engine/kernel/controller_secret.h"
#include "engine/kernel/kernel_files.h"
#include "engine/kernel/local_port.h"
#include "engine/kernel/mihomo_process.h"
#include "engine/platform/fault_point.h"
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
#include "engine/tun_pipe/tun_transport.h"

namespace yunfan {
namespace {

constexpr std::chrono::milliseconds kServiceConnectTimeout{45000};
constexpr std::chrono::milliseconds kServiceDisconnectTimeout{10000};
constexpr std::chrono::milliseconds kServiceStatusTimeout{200};
constexpr std::chrono::milliseconds kServiceStatusInterval{2000};
// ERROR_FILE_NOT_FOUND: the service is running (the transport checked) but is between two
// instances of its single pipe, which a status poll rides out like a busy pipe.
constexpr std::uint32_t kTunErrorPipeInstanceGone = 2;

const char* StateName(EngineState state) {
  switch (state) {
    case EngineState::kIdle:
      return "idle";
    case EngineState::kConnecting:
      return "connecting";
    case EngineState::kConnected:
      return "connected";
    case EngineState::kDisconnecting:
      return "disconnecting";
    case EngineState::kError:
      break;
  }
  return "error";
}

// Status poll errors that say nothing about the tunnel: the service is busy or restarting its
// pipe, and the next poll will tell.
bool IsTransientStatusError(std::uint32_t error) {
  return error == kTunErrorTimeout || error == kTunErrorPipeBusy ||
         error == kTunErrorPipeInstanceGone;
}

// Whether a status reply shows that the service holds no tunnel of ours any more.
bool ServiceHoldsNothingOfOurs(const TunReply& reply) {
  if (reply.error == kTunErrorNone) return reply.state == kTunStateIdle;
  return reply.error == kTunErrorBusy || reply.error == kTunErrorServiceNotActive;
}

// The code of a failed service connect. Refusals the user can act on have codes of their own,
// so the application can explain them; everything else is "tun_service_failed".
const char* ServiceFailureCode(std::uint32_t error) {
  switch (error) {
    case kTunErrorNotAuthorized:
      return "tun_not_authorized";
    case kTunErrorAuthorityUnavailable:
      return "tun_authority_unavailable";
    case kTunErrorKernelUntrusted:
      return "tun_kernel_untrusted";
    default:
      return "tun_service_failed";
  }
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
    : VpnRuntime(mode, std::move(settings), EngineSystem{}) {}

VpnRuntime::VpnRuntime(EngineMode mode, EngineSettings settings,
                       std::unique_ptr<UserProxySettings> proxy_settings)
    : VpnRuntime(mode, std::move(settings),
                 EngineSystem{.proxy_settings = std::move(proxy_settings),
                              .proxy_journal = nullptr,
                              .plasma_proxy_settings = nullptr,
                              .tun_service = nullptr,
                              .clock = nullptr}) {}

VpnRuntime::VpnRuntime(EngineMode mode, EngineSettings settings, EngineSystem system)
    : mode_(mode),
      settings_(std::move(settings)),
      mihomo_(std::make_unique<MihomoProcess>()),
      system_(std::move(system)) {
  if (!system_.proxy_settings) system_.proxy_settings = CreateUserProxySettings();
  if (!system_.proxy_journal) {
    system_.proxy_journal = std::make_unique<FileJournalStorage>(ProxyJournalPath());
  }
  if (!system_.plasma_proxy_settings) system_.plasma_proxy_settings = CreatePlasmaProxySettings();
  if (!system_.tun_service) system_.tun_service = CreateTunServiceChannel(settings_.tun_endpoint);
  if (!system_.clock) system_.clock = [] { return std::chrono::steady_clock::now(); };
  proxy_ = std::make_unique<SystemProxyController>(*system_.proxy_settings, *system_.proxy_journal,
                                                   system_.plasma_proxy_settings.get());
  // A previous run that died may have left the user's proxy pointing at a dead listener, and its
  // configuration, which holds the profile and the controller secret, in the runtime folder.
  if (desktop()) {
    if (!proxy_->Restore().ok) state_ = EngineState::kError;
    std::error_code ignored;
    std::filesystem::remove(ResolveRuntimeDirectory(mode_) / kMihomoConfigFileName, ignored);
  }
}

VpnRuntime::~VpnRuntime() {
  Disconnect();
}

RuntimeResult VpnRuntime::Fail(RuntimeResult result) {
  state_ = EngineState::kError;
  return result;
}

RuntimeResult VpnRuntime::StopKernelAndFail(RuntimeResult result) {
  mihomo_->StopMihomo();
  return Fail(std::move(result));
}

RuntimeResult VpnRuntime::Connect(const EncodableValue* arguments) {
  std::lock_guard lock(lock_);
  // A failed disconnect blocks the connect only while something of the last tunnel is still in
  // place. A journal that cannot be read or deleted while nothing of ours is in the settings must
  // not block every connect until someone deletes a file by hand.
  if (auto disconnected = DisconnectLocked();
      !disconnected.ok && (tunnel_ != Tunnel::kNone || proxy_->HoldsUserSettings())) {
    return disconnected;
  }
  state_ = EngineState::kConnecting;

  const ProfileResult validated = ValidateProfile(arguments);
  if (!validated.ok) return Fail(RuntimeResult::Failure(validated));
  const ConnectionProfile& profile = validated.profile;
  // The service runs as the system account: a system proxy it set would be another user's than
  // the one it serves, so it never sets one.
  if (!desktop() && profile.capture_mode != CaptureMode::kTun) {
    return Fail(RuntimeResult::Failure("invalid_capture_mode", "Unsupported capture mode."));
  }
  if (profile.capture_mode == CaptureMode::kTun && desktop()) {
    return ConnectThroughService(profile);
  }
  return ConnectHere(profile);
}

RuntimeResult VpnRuntime::ConnectThroughService(const ConnectionProfile& profile) {
  TunRequest request;
  if (!PackTunRequest(profile, request)) {
    return Fail(
        RuntimeResult::Failure("invalid_tun_profile", "Unsupported TUN connection parameters."));
  }
  const TunReply reply = system_.tun_service->Transact(request, kServiceConnectTimeout);
  if (reply.error == kTunErrorNone && reply.state == kTunStateConnected) {
    tunnel_ = Tunnel::kService;
    YUNFAN_FAULT_POINT("engine-service-connected");
    const ProxyResult applied = proxy_->Apply(static_cast<int>(reply.port));
    if (applied.ok) {
      state_ = EngineState::kConnected;
      YUNFAN_FAULT_POINT("engine-connected");
      return RuntimeResult::Success();
    }
    DisconnectLocked();
    return Fail(RuntimeResult::Failure(applied));
  }
  // The service may still finish a connect that the desktop stopped waiting for. Keep asking
  // about it, so that the poll shows such a tunnel and a disconnect ends it.
  if (reply.error == kTunErrorTimeout) tunnel_ = Tunnel::kService;
  const std::string message(reply.message);  // NUL-ended: the reply was checked
  return Fail(RuntimeResult::Failure(ServiceFailureCode(reply.error),
                                     message.empty() ? kTunServiceUnavailableMessage : message,
                                     std::to_string(reply.error)));
}

RuntimeResult VpnRuntime::ConnectHere(const ConnectionProfile& profile) {
  const bool tun_here = profile.capture_mode == CaptureMode::kTun;
  tunnel_ = tun_here ? Tunnel::kKernelWithTun : Tunnel::kKernel;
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
  if (!written.ok) return Fail(RuntimeResult::Failure(written));
  config_path_ = written.path;

  if (auto geo = CheckGeoData(mihomo_path_); !geo.ok) return Fail(std::move(geo));
  // The service runs as root: it runs no kernel that anyone else could have replaced, and runs
  // the very file it checked.
  const KernelOptions kernel{
      .trust = desktop() ? ProgramTrust::kAsFound : ProgramTrust::kRootOwned,
      .home = ResolveKernelHome(mode_, mihomo_path_),
  };
  if (!desktop()) {
    if (auto files = CheckKernelFiles(mihomo_path_); !files.ok) return Fail(std::move(files));
  }
  if (auto home = PrepareKernelHome(mihomo_path_, kernel.home); !home.ok) {
    return Fail(std::move(home));
  }
  if (auto checked = CheckMihomoConfig(mihomo_path_, config_path_, kernel); !checked.ok) {
    return Fail(std::move(checked));
  }
  if (auto launched = mihomo_->LaunchMihomo(mihomo_path_, config_path_, kernel); !launched.ok) {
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
  if (tun_here && !WaitForTunRoute(readiness)) return StopKernelAndFail(route_unavailable());
  std::uint32_t status = 0;
  if (!ProbeExitWithRetries(readiness, tun_here, &status)) {
    return StopKernelAndFail(
        RuntimeResult::Failure("proxy_exit_unreachable",
                               "The selected VPN exit could not reach HTTPS. Try another country.",
                               std::to_string(status)));
  }
  if (tun_here && !TunRouteReady()) return StopKernelAndFail(route_unavailable());
  if (!tun_here) {
    if (const ProxyResult applied = proxy_->Apply(static_cast<int>(port_)); !applied.ok) {
      return StopKernelAndFail(RuntimeResult::Failure(applied));
    }
  }
  state_ = EngineState::kConnected;
  YUNFAN_FAULT_POINT("engine-connected");
  return RuntimeResult::Success();
}

RuntimeResult VpnRuntime::Disconnect() {
  std::lock_guard lock(lock_);
  return DisconnectLocked();
}

RuntimeResult VpnRuntime::DisconnectLocked() {
  state_ = EngineState::kDisconnecting;
  // The first pass of these points is the disconnect that opens every connect.
  YUNFAN_FAULT_POINT("engine-disconnect-before-restore");
  // The user's proxy comes back first: until the service lets go its adapter still captures the
  // traffic, so nothing leaks meanwhile, whereas browsers left pointing at a listener that is
  // closing would fail for as long as the service takes.
  const ProxyResult restored = desktop() ? proxy_->Restore() : ProxyResult::Success();
  YUNFAN_FAULT_POINT("engine-disconnect-after-restore");
  if (tunnel_ == Tunnel::kService) {
    TunRequest request;
    InitTunRequest(request);
    request.command = kTunCommandDisconnect;
    const TunReply reply = system_.tun_service->Transact(request, kServiceDisconnectTimeout);
    if (reply.error != kTunErrorNone && reply.error != kTunErrorServiceNotActive) {
      return Fail(RuntimeResult::Failure("tun_disconnect_failed",
                                         "Unable to stop the TUN service connection."));
    }
  }
  tunnel_ = Tunnel::kNone;
  mihomo_->StopMihomo();
  if (!config_path_.empty()) {
    std::error_code error;
    std::filesystem::remove(config_path_, error);
    if (!error) config_path_.clear();
  }
  state_ = EngineState::kIdle;
  if (!restored.ok) return Fail(RuntimeResult::Failure(restored));
  return RuntimeResult::Success();
}

RuntimeResult VpnRuntime::State() {
  std::unique_lock lock(lock_, std::try_to_lock);
  if (lock.owns_lock()) {
    if (tunnel_ == Tunnel::kService) {
      PollService();
    } else if (state_ == EngineState::kConnected && mihomo_->process_id() != 0 &&
               !mihomo_->MihomoAlive()) {
      NoticeKernelDeath();
    }
  }
  return RuntimeResult::Success(EncodableValue(StateName(state_.load())));
}

void VpnRuntime::PollService() {
  const auto now = system_.clock();
  if (now - last_status_poll_ < kServiceStatusInterval) return;
  last_status_poll_ = now;
  TunRequest request;
  InitTunRequest(request);
  const TunReply reply = system_.tun_service->Transact(request, kServiceStatusTimeout);
  if (reply.error == kTunErrorNone) {
    switch (reply.state) {
      case kTunStateConnected:
        state_ = EngineState::kConnected;
        break;
      case kTunStateBusy:
        state_ = EngineState::kConnecting;
        break;
      case kTunStateIdle:
        state_ = EngineState::kIdle;
        break;
      default:
        state_ = EngineState::kError;
    }
  } else if (!IsTransientStatusError(reply.error)) {
    state_ = EngineState::kError;
  }
  // Another client's tunnel or none at all: nothing of ours is left there to end.
  if (ServiceHoldsNothingOfOurs(reply)) tunnel_ = Tunnel::kNone;
  if (state_ == EngineState::kIdle || state_ == EngineState::kError) proxy_->Restore();
}

void VpnRuntime::NoticeKernelDeath() {
  if (desktop()) proxy_->Restore();
  mihomo_->StopMihomo();
  state_ = EngineState::kError;
}

KernelHealthTarget VpnRuntime::ReadKernelHealthTarget() {
  std::lock_guard lock(lock_);
  KernelHealthTarget target;
  target.state = state_.load();
  target.port = port_;
  // The engine's own handle keeps the id from being reused while the lock is held.
  if (mihomo_->MihomoAlive()) target.kernel = ProcessHandle::Open(mihomo_->process_id());
  return target;
}

RuntimeResult VpnRuntime::Prepare() {
  return RuntimeResult::Success(EncodableMap{{"requestedPermission", false}});
}

RuntimeResult VpnRuntime::TunServiceAvailable() {
  return RuntimeResult::Success(EncodableValue(desktop() && system_.tun_service->ServicePresent()));
}

}  // namespace yunfan
