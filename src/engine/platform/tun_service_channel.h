#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "engine/tun_pipe/tun_records.h"

namespace yunfan {

// The desktop engine's way to the TUN service: one request, one reply. Tests put a scripted
// service behind it to produce the replies and transport errors a real one gives only by chance.
class TunServiceChannel {
 public:
  virtual ~TunServiceChannel() = default;

  // Never fails as a call: a transport failure or an invalid reply comes back as a reply with
  // state 3 and the error code. `timeout` bounds the write and the read each.
  virtual TunReply Transact(const TunRequest& request, std::chrono::milliseconds timeout) = 0;

  // Whether the service is installed and running, asked without a request.
  virtual bool ServicePresent() = 0;
};

// The real service at `endpoint` (its socket path or pipe name).
std::unique_ptr<TunServiceChannel> CreateTunServiceChannel(std::string endpoint);

}  // namespace yunfan
