#include "engine/proxy/system_proxy_controller.h"

#include "engine/platform/fault_point.h"
#include "engine/platform/journal_storage.h"
#include "engine/platform/plasma_proxy_settings.h"
#include "engine/platform/user_proxy_settings.h"
#include "engine/proxy/tcp_port.h"

namespace yunfan {
namespace {

constexpr int kMinPort = 1;
constexpr std::uint32_t kProxyEnabled = 1;

constexpr char kInvalidPort[] = "invalid_proxy_port";
constexpr char kAccessDenied[] = "proxy_access_denied";
constexpr char kJournalFailed[] = "proxy_journal_failed";
constexpr char kJournalInvalid[] = "proxy_journal_invalid";
constexpr char kRestoreFailed[] = "proxy_restore_failed";
constexpr char kApplyFailed[] = "proxy_apply_failed";

ProxyResult JournalClearFailure() {
  return ProxyResult::Failure(kJournalFailed, "Unable to clear proxy recovery record.");
}

ProxyResult RestoreFailure() {
  return ProxyResult::Failure(kRestoreFailed, "Unable to restore Windows proxy.");
}

ProxyResult JournalInvalid() {
  return ProxyResult::Failure(kJournalInvalid, "Proxy recovery record is invalid.");
}

// Writes `value` if present, else deletes the setting.
bool PutBack(UserProxySettings& settings, ProxyTextSetting setting, bool present,
             const std::string& value) {
  return present ? settings.WriteText(setting, value) : settings.DeleteText(setting);
}

}  // namespace

SystemProxyController::SystemProxyController(UserProxySettings& settings, JournalStorage& journal,
                                             PlasmaProxySettings* plasma)
    : settings_(settings), journal_(journal), plasma_(plasma) {}

ProxyResult SystemProxyController::Apply(int port) {
  if (port < kMinPort || port > kMaxTcpPort) {
    return ProxyResult::Failure(kInvalidPort, "Invalid local proxy port.");
  }
  if (ProxyResult captured = CaptureUserSettings(); !captured.ok) return captured;
  // Nothing below may touch the settings unless the journal already records how to undo it.
  // What this program applied before stays remembered until then: if the save fails, the
  // settings still hold that value, and a restore must still recognise it as its own.
  std::string server = ProxyServerString(port);
  YUNFAN_FAULT_POINT("proxy-apply-before-journal");
  if (ProxyResult saved = SaveJournal(port, server); !saved.ok) return saved;
  journal_left_behind_ = false;
  port_ = port;
  applied_server_ = std::move(server);
  YUNFAN_FAULT_POINT("proxy-apply-after-journal");

  const bool applied = settings_.WriteProxyEnable(kProxyEnabled) &&
                       (YUNFAN_FAULT_POINT("proxy-apply-between-keys"), true) &&
                       settings_.WriteText(ProxyTextSetting::kProxyServer, applied_server_) &&
                       settings_.DeleteText(ProxyTextSetting::kAutoConfigUrl);
  if (applied) {
    settings_mixed_ = false;
    YUNFAN_FAULT_POINT("proxy-apply-before-plasma");
    if (ApplyPlasma().ok) {
      NotifySettingsChanged();
      YUNFAN_FAULT_POINT("proxy-apply-after-settings");
      return ProxyResult::Success();
    }
  }
  // KDE's keys are written last and whole, so they are still the user's here.
  ProxyResult rolled_back = RestoreUserSettings();
  if (!rolled_back.ok) return rolled_back;
  return ProxyResult::Failure(kApplyFailed, "Unable to apply Windows proxy.");
}

ProxyResult SystemProxyController::Restore() {
  if (journal_left_behind_ && !saved_) {
    return ClearJournal() ? ProxyResult::Success() : JournalClearFailure();
  }
  if (!saved_) {
    if (ProxyResult loaded = LoadJournal(); !loaded.ok) return loaded;
    if (!saved_) return ProxyResult::Success();
  }
  // KDE's keys go back first: GNOME's enable value, put back last, keeps the record recognisably
  // this program's until everything is back.
  if (ProxyResult plasma = RestorePlasma(); !plasma.ok) return plasma;
  YUNFAN_FAULT_POINT("proxy-restore-after-plasma");
  // After a change that failed partway the settings are a mix of the user's values and ours,
  // which must not be mistaken for someone else's choice.
  if (applied_server_.empty() || settings_mixed_ || SettingsHoldOnlyOursAndTheUsers()) {
    return RestoreUserSettings();
  }

  // Someone else changed the settings since: their choice wins, only the journal goes. Even if
  // it cannot go, nothing of ours is left to undo; a later Restore retries the deletion.
  Forget();
  if (!ClearJournal()) return JournalClearFailure();
  return ProxyResult::Success();
}

ProxyResult SystemProxyController::CaptureUserSettings() {
  // The first capture stays, so a reconnect or an Apply after a failed Restore never records
  // this program's own values as the user's.
  if (saved_) return ProxyResult::Success();
  if (!settings_.CanReadAndWrite()) {
    return ProxyResult::Failure(kAccessDenied, "Unable to read and update user proxy settings.");
  }
  ProxySnapshot snapshot;
  if (const auto enable = settings_.ReadProxyEnable()) {
    snapshot.has_proxy_enable = true;
    snapshot.proxy_enable = *enable;
  }
  if (auto server = settings_.ReadText(ProxyTextSetting::kProxyServer)) {
    snapshot.has_proxy_server = true;
    snapshot.proxy_server = std::move(*server);
  }
  if (auto url = settings_.ReadText(ProxyTextSetting::kAutoConfigUrl)) {
    snapshot.has_auto_config_url = true;
    snapshot.auto_config_url = std::move(*url);
  }
  if (plasma_ != nullptr && plasma_->InUse()) {
    std::optional<PlasmaProxyKeys> keys = plasma_->Read();
    if (!keys) {
      return ProxyResult::Failure(kAccessDenied, "Unable to read and update user proxy settings.");
    }
    snapshot.plasma = std::move(*keys);
  }
  saved_ = std::move(snapshot);
  return ProxyResult::Success();
}

ProxyResult SystemProxyController::ApplyPlasma() {
  if (!saved_->plasma) return ProxyResult::Success();
  if (plasma_ == nullptr || !plasma_->Write(PlasmaProxyKeysFor(port_))) {
    return ProxyResult::Failure(kApplyFailed, "Unable to apply Windows proxy.");
  }
  return ProxyResult::Success();
}

ProxyResult SystemProxyController::RestorePlasma() {
  // Without a way to reach them (another platform) the keys are not this process's to judge.
  if (!saved_->plasma || plasma_ == nullptr) return ProxyResult::Success();
  const std::optional<PlasmaProxyKeys> now = plasma_->Read();
  if (!now) return RestoreFailure();
  // Anything but exactly this program's values is the user's own: already given back, never
  // written, or changed since. One atomic write leaves no mix of the two to finish.
  if (!SamePlasmaProxyValues(*now, PlasmaProxyKeysFor(port_))) return ProxyResult::Success();
  if (!plasma_->Write(*saved_->plasma)) return RestoreFailure();
  plasma_->NotifySettingsChanged();
  return ProxyResult::Success();
}

ProxyResult SystemProxyController::SaveJournal(int port, const std::string& applied_server) {
  if (!journal_.HasLocation() || !saved_) {
    return ProxyResult::Failure(kJournalFailed, "Proxy recovery storage is unavailable.");
  }
  if (!journal_.MakeDirectory()) {
    return ProxyResult::Failure(kJournalFailed, "Unable to create recovery directory.");
  }
  const std::string contents =
      EncodeProxyJournal({.port = port, .saved = *saved_, .applied_server = applied_server});
  // A record the reader would refuse is no record at all: refuse to go on without one.
  if (contents.size() > kMaxProxyJournalSize || !journal_.Replace(contents)) {
    return ProxyResult::Failure(kJournalFailed, "Unable to persist proxy recovery record.");
  }
  return ProxyResult::Success();
}

ProxyResult SystemProxyController::LoadJournal() {
  if (!journal_.HasLocation()) {
    return ProxyResult::Failure(kJournalFailed, "Recovery storage is unavailable.");
  }
  JournalStorage::ReadResult read = journal_.Read(kMaxProxyJournalSize);
  switch (read.status) {
    case JournalStorage::ReadStatus::kNotFound:
      return ProxyResult::Success();
    case JournalStorage::ReadStatus::kFailed:
      return ProxyResult::Failure(kJournalFailed, "Unable to read proxy recovery record.");
    case JournalStorage::ReadStatus::kTooLarge:
      return SetInvalidJournalAside();
    case JournalStorage::ReadStatus::kRead:
      break;
  }
  std::optional<ProxyJournalRecord> record = DecodeProxyJournal(read.contents);
  if (!record) return SetInvalidJournalAside();
  saved_ = std::move(record->saved);
  applied_server_ = std::move(record->applied_server);
  port_ = record->port;
  return ProxyResult::Success();
}

ProxyResult SystemProxyController::RestoreUserSettings() {
  if (!saved_) return ProxyResult::Success();
  const ProxySnapshot& saved = *saved_;
  // The enable value goes back last: until then a restore cut short by a crash still reads as
  // this program's settings (enabled), and whoever finds the journal finishes it.
  const bool restored = PutBack(settings_, ProxyTextSetting::kAutoConfigUrl,
                                saved.has_auto_config_url, saved.auto_config_url) &&
                        PutBack(settings_, ProxyTextSetting::kProxyServer, saved.has_proxy_server,
                                saved.proxy_server) &&
                        (YUNFAN_FAULT_POINT("proxy-restore-between-keys"), true) &&
                        (saved.has_proxy_enable ? settings_.WriteProxyEnable(saved.proxy_enable)
                                                : settings_.DeleteProxyEnable());
  // Snapshot and journal stay, so a later Restore, here or in a recovery process, can retry.
  if (!restored) {
    settings_mixed_ = true;
    return RestoreFailure();
  }
  // Running programs must learn of the restored values even if the journal cannot go yet: the
  // retry that deletes it later finds the settings no longer ours and changes nothing. Nothing
  // is held any more either way, so a later Apply captures the user's settings afresh. KDE's
  // applications heard of their own keys when those were written.
  settings_.NotifySettingsChanged();
  Forget();
  if (!ClearJournal()) return JournalClearFailure();
  return ProxyResult::Success();
}

ProxyResult SystemProxyController::SetInvalidJournalAside() {
  // Left in place, a record nobody can read would fail every later restore, and with it every
  // connect and recovery, until someone deleted it by hand; it is kept for a person instead.
  journal_.SetAside();
  return JournalInvalid();
}

bool SystemProxyController::ClearJournal() {
  journal_left_behind_ = !journal_.Remove();
  return !journal_left_behind_;
}

void SystemProxyController::NotifySettingsChanged() {
  settings_.NotifySettingsChanged();
  if (plasma_ != nullptr && saved_ && saved_->plasma) plasma_->NotifySettingsChanged();
}

bool SystemProxyController::SettingsHoldOnlyOursAndTheUsers() {
  // Apply writes the enable value, then the server, then deletes the auto-config URL; Restore
  // puts them back in the opposite order. So besides this program's exact settings, a crash
  // between keys can leave only the enable value on, the user's auto-config URL still in
  // place, and the server the user's, ours or on the way between. Anything else (switched off,
  // another server, a URL set or removed) is a change of the user's or another program's.
  const ProxySnapshot& saved = *saved_;
  const std::optional<std::string> server = settings_.ReadText(ProxyTextSetting::kProxyServer);
  const std::optional<std::string> url = settings_.ReadText(ProxyTextSetting::kAutoConfigUrl);
  const std::optional<std::uint32_t> enable = settings_.ReadProxyEnable();
  if (enable != kProxyEnabled) return false;
  if (server == applied_server_ && !url.has_value()) return true;
  const auto saved_text = [](bool present, const std::string& value) {
    return present ? std::optional<std::string>(value) : std::nullopt;
  };
  return url == saved_text(saved.has_auto_config_url, saved.auto_config_url) &&
         settings_.IsPartlyWritten(ProxyTextSetting::kProxyServer, server,
                                   saved_text(saved.has_proxy_server, saved.proxy_server),
                                   applied_server_);
}

void SystemProxyController::Forget() {
  saved_.reset();
  applied_server_.clear();
  settings_mixed_ = false;
}

}  // namespace yunfan
