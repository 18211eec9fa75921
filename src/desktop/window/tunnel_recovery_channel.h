#pragma once

#include <memory>

#include "codec/method_channel.h"

namespace yunfan {

// Whether a proxy recovery journal exists now, that is whether a run that had connected ended
// without disconnecting and nobody has restored the user's proxy since. Must be asked before the
// engine starts, because the engine restores the proxy and deletes the journal.
bool ProxyLeftBehindByEarlierRun();

// Serves "getTunnelRecoveryRequired" on the channel "vpn_client/vpn": the app's splash asks it
// after a failed restore to tell the user how to recover from a connection that ended badly.
// Every other method gets the not-implemented reply.
class TunnelRecoveryChannel {
 public:
  explicit TunnelRecoveryChannel(bool recovery_required) : recovery_required_(recovery_required) {}
  ~TunnelRecoveryChannel();
  TunnelRecoveryChannel(const TunnelRecoveryChannel&) = delete;
  TunnelRecoveryChannel& operator=(const TunnelRecoveryChannel&) = delete;

  // Serves the channel on `messenger`, which must outlive this object.
  void Register(BinaryMessenger& messenger);

 private:
  bool recovery_required_;
  std::unique_ptr<MethodChannel> channel_;
};

}  // namespace yunfan
