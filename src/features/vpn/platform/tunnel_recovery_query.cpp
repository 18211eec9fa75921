/*
 * Makes one call on the recovery channel and reduces whatever comes back to a plain yes or no.
 */
#include "features/vpn/platform/tunnel_recovery_query.h"

#include <qcoro/qcorotask.h>

#include "codec/bridge_contract.h"
#include "codec/method_channel.h"

QCoro::Task<bool> askTunnelRecoveryRequired(yunfan::BinaryMessenger* messenger) {
  if (messenger == nullptr) co_return false;
  const yunfan::MethodChannel channel(*messenger, yunfan::bridge::kRecoveryChannel);
  const yunfan::MethodResult answer =
      co_await channel.Invoke(yunfan::bridge::kGetTunnelRecoveryRequired);
  // Points into `answer`, which therefore has to stay in scope until the flag has been read.
  const bool* flag = answer.IsSuccess() ? answer.value().GetIf<bool>() : nullptr;
  co_return flag != nullptr&&* flag;
}
