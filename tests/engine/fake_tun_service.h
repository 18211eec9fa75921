#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "engine/platform/tun_service_channel.h"
#include "engine/tun_pipe/tun_records.h"

namespace yunfan {

// A TUN service that answers with scripted replies and records what it was asked.
class FakeTunService final : public TunServiceChannel {
 public:
  // A reply the service sends: no error, its engine's state and port.
  static TunReply Answer(std::uint32_t state, std::uint32_t port = 24680) {
    TunReply reply;
    InitTunReply(reply);
    reply.state = state;
    reply.port = port;
    return reply;
  }
  // A reply with an error, as the service or the client's transport makes it.
  static TunReply Error(std::uint32_t error) { return MakeTunFailureReply(error); }

  TunReply Transact(const TunRequest& request, std::chrono::milliseconds timeout) override {
    commands.push_back(request.command);
    timeouts.push_back(timeout);
    if (on_request) on_request(request);
    if (replies.empty()) return Error(kTunErrorServiceNotActive);
    const TunReply reply = replies.front();
    replies.pop_front();
    return reply;
  }

  bool ServicePresent() override { return present; }

  bool present = true;
  std::deque<TunReply> replies;  // used in order; then the service is "not running" (1062)
  std::function<void(const TunRequest&)> on_request;
  std::vector<std::uint32_t> commands;
  std::vector<std::chrono::milliseconds> timeouts;
};

}  // namespace yunfan
