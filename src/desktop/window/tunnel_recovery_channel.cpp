/*
 * Tells the application, over a method channel, whether a proxy journal from an earlier run was
 * found. The answer is a stored value, so it stays the same after the engine removes the journal.
 */
#include "desktop/window/tunnel_recovery_channel.h"

#include <filesystem>
#include <system_error>

#include "codec/bridge_contract.h"
#include "engine/proxy/proxy_journal_path.h"

namespace yunfan {

bool ProxyLeftBehindByEarlierRun() {
  const std::filesystem::path journal = ProxyJournalPath();
  if (journal.empty()) return false;
  // With an error code, a failed lookup yields false instead of throwing.
  std::error_code error;
  return std::filesystem::exists(journal, error);
}

TunnelRecoveryChannel::~TunnelRecoveryChannel() {
  // The handler captures this, so it is cleared first.
  if (channel_) channel_->SetMethodCallHandler({});
}

void TunnelRecoveryChannel::Register(BinaryMessenger& messenger) {
  channel_ = std::make_unique<MethodChannel>(messenger, bridge::kRecoveryChannel);
  channel_->SetMethodCallHandler([this](MethodCall call, MethodReply reply) {
    if (call.method != bridge::kGetTunnelRecoveryRequired) {
      reply.NotImplemented();
      return;
    }
    reply.Success(EncodableValue(recovery_required_));
  });
}

}  // namespace yunfan
