#include "engine/tun_pipe/tun_transact.h"

#include "engine/tun_pipe/tun_exchange.h"

namespace yunfan {

TunReply TunTransact(const std::string& endpoint, const TunRequest& request,
                     std::chrono::milliseconds timeout) {
  TunReply reply;
  InitTunReply(reply);
  const std::uint32_t error =
      ExchangeWithTunService(endpoint,
                             std::span<const std::uint8_t, kTunRequestSize>(
                                 reinterpret_cast<const std::uint8_t*>(&request), kTunRequestSize),
                             std::span<std::uint8_t, kTunReplySize>(
                                 reinterpret_cast<std::uint8_t*>(&reply), kTunReplySize),
                             timeout);
  if (error != kTunErrorNone) return MakeTunFailureReply(error);
  if (!TunReplyValid(reply)) return MakeTunFailureReply(kTunErrorInvalidData);
  return reply;
}

}  // namespace yunfan
